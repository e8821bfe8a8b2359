/* Loaded by WebKit into its web process: every request a page sends leaves tagged with
 * the page's number and the URL of the page's main document, so that the proxy bridge
 * knows which web view asked and what the request belongs to, and with the bridge's key,
 * which proves that the request comes from this engine. The bridge takes the tags off
 * before the request goes anywhere. The names of the fields and the key come from the
 * engine (the initialization data: page field, main-document field, key field, key).
 *
 * Each page tells its view which process runs it (a message of the name the engine gives
 * last in the initialization data, holding the process's id), so that the engine knows
 * whose pages end when it ends a process for the memory it took.
 *
 * A file a page asks for is let through only for a page that is itself a file, and only
 * from that page's own folder: a regular file directly in it, not a link, never reached
 * through "..". The engine lets only pages of the application's pages folder load, so
 * their files come from that folder alone. A page's own document was checked by the
 * engine before it was asked for. */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

static char* page_field;
static char* main_document_field;
static char* key_field;
static char* key;
static char* process_message;

/* The file's path, without the URI's query and fragment; NULL when it names none. */
static char* file_path(const char* uri) {
  char* bare = g_strdup(uri);
  bare[strcspn(bare, "?#")] = '\0';
  char* path = g_filename_from_uri(bare, NULL, NULL);
  g_free(bare);
  return path;
}

/* The real folder a path lies in; NULL when it cannot be resolved. */
static char* real_folder(const char* path) {
  char* folder = g_path_get_dirname(path);
  char* real = realpath(folder, NULL);
  g_free(folder);
  return real;
}

static gboolean file_allowed(const char* uri, const char* page_uri) {
  if (!page_uri || !*page_uri || strcmp(uri, page_uri) == 0) return TRUE;
  if (!g_str_has_prefix(page_uri, "file:")) return FALSE;
  char* path = file_path(uri);
  char* page = file_path(page_uri);
  gboolean allowed = FALSE;
  if (path && page) {
    char* name = g_path_get_basename(path);
    char* folder = real_folder(path);
    char* page_folder = real_folder(page);
    struct stat info;
    allowed = strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && folder && page_folder &&
              strcmp(folder, page_folder) == 0 && lstat(path, &info) == 0 && S_ISREG(info.st_mode);
    g_free(name);
    free(folder);
    free(page_folder);
  }
  g_free(path);
  g_free(page);
  return allowed;
}

static gboolean send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                             gpointer data) {
  (void)redirected;
  (void)data;
  const char* asked = webkit_uri_request_get_uri(request);
  /* TRUE cancels the request. */
  if (asked && g_str_has_prefix(asked, "file:")) return !file_allowed(asked, webkit_web_page_get_uri(page));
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
  WebKitUserMessage* message = webkit_user_message_new(process_message, g_variant_new_int64(getpid()));
  webkit_web_page_send_message_to_view(page, message, NULL, NULL, NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                    GVariant* user_data) {
  const char* page = NULL;
  const char* main_document = NULL;
  const char* key_name = NULL;
  const char* key_value = NULL;
  const char* message = NULL;
  if (!user_data || !g_variant_is_of_type(user_data, G_VARIANT_TYPE("(sssss)"))) return;
  g_variant_get(user_data, "(&s&s&s&s&s)", &page, &main_document, &key_name, &key_value, &message);
  page_field = g_strdup(page);
  main_document_field = g_strdup(main_document);
  key_field = g_strdup(key_name);
  key = g_strdup(key_value);
  process_message = g_strdup(message);
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), NULL);
}
