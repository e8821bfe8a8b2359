/* Loaded by WebKit into its web process: every request a page sends leaves tagged with
 * the page's number and the URL of the page's main document, so that the proxy bridge
 * knows which web view asked and what the request belongs to, and with the bridge's key,
 * which proves that the request comes from this engine. The bridge takes the tags off
 * before the request goes anywhere. The names of the fields and the key come from the
 * engine (the initialization data: page field, main-document field, key field, key). */
#include <webkit2/webkit-web-extension.h>

static char* page_field;
static char* main_document_field;
static char* key_field;
static char* key;

static gboolean send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                             gpointer data) {
  (void)redirected;
  (void)data;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!headers) return FALSE;
  char number[32];
  g_snprintf(number, sizeof number, "%" G_GUINT64_FORMAT, webkit_web_page_get_id(page));
  soup_message_headers_replace(headers, page_field, number);
  soup_message_headers_replace(headers, key_field, key);
  const char* uri = webkit_web_page_get_uri(page);
  if (uri && *uri)
    soup_message_headers_replace(headers, main_document_field, uri);
  else
    soup_message_headers_remove(headers, main_document_field);
  return FALSE;
}

static void page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
  (void)extension;
  (void)data;
  g_signal_connect(page, "send-request", G_CALLBACK(send_request), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                    GVariant* user_data) {
  const char* page = NULL;
  const char* main_document = NULL;
  const char* key_name = NULL;
  const char* key_value = NULL;
  if (!user_data || !g_variant_is_of_type(user_data, G_VARIANT_TYPE("(ssss)"))) return;
  g_variant_get(user_data, "(&s&s&s&s)", &page, &main_document, &key_name, &key_value);
  page_field = g_strdup(page);
  main_document_field = g_strdup(main_document);
  key_field = g_strdup(key_name);
  key = g_strdup(key_value);
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), NULL);
}
