# Files kept out of their target's unity batches: each shares a file-local name (an
# anonymous-namespace or static helper, a namespace-scope constant, an enumerator) with
# another file of the same library or program, which one batch would turn into a
# redefinition or, with other parameters, a silent overload; or it defines a macro or a
# namespace-scope alias that would reach the files and headers after it in the batch (a
# macro set before a library's header changes what that header declares only where the
# header was not included yet). The names follow each file. A file whose names no longer
# meet another's can leave the list; a new file that clashes either takes names of its own
# or joins it.
set(zarvo_unity_skipped
  app/settings/browser_mode.cc                             # Row
  app/settings/compression_cell.cc                         # Text kSemibold
  app/settings/compression_menu.cc                         # Row
  app/settings/donut_chart.cc                              # kSemibold
  bookmarks/add_bookmark_menu.cc                           # MenuStyle kEditTitleKey kHintKey...
  bookmarks/bookmark_entity.cc                             # kViewsSource
  browser/vark/legacy_bookmarks.cc                         # kButtonHighlightedImage kButtonImage
  browser/vark/vark_browser_view.cc                        # kWrappedHost
  browser/webview/page_recovery.cc                         # using Action Event Phase
  net/kesto/kesto_connection_data.cc                       # kInitialBuckets
  news/engine/news_flow_ads.cc                             # GateAllows Hash
  news/engine/news_flow_articles.cc                        # Hash Remove kArticleTableLog2
  news/engine/news_flow_cache.cc                           # Collect Remove
  news/engine/news_flow_column_layout.cc                   # Add ArticleAtIndex ArticleAtPoint...
  news/engine/news_flow_functions.cc                       # Context Picture ProbeCall
  news/render/news_layout_program_parse.cc                 # Allocate Enter IsBlank IsDigit
  news/render/news_template.cc                             # Allocate Context Enter Evaluate...
  runtime/core/nvx_event_queue.cc                          # Unlink
  runtime/core/nvx_object_manager.cc                       # Slot
  runtime/graphics/cg/nvx_cg.cc                            # AsCG
  runtime/graphics/codec/nvx_jpeg_decoder.cc               # macros NVX_JPEG_WIDE NVX_SHUFFLE...
  runtime/graphics/context/nvx_graphics_context.cc         # Clamp32
  runtime/graphics/imaging/nvx_drawing_context.cc          # AnswerOne PreferredType
  runtime/graphics/pixels/nvx_row.cc                       # macros NVX_AVX2 NVX_WIDE_ROWS...
  runtime/graphics/text/nvx_canvas_text.cc                 # Slot
  runtime/graphics/text/nvx_font.cc                        # Slot
  runtime/natives/nvx_dynamic_content.cc                   # namespace alias fmt
  runtime/natives/nvx_native_files.cc                      # kUrlBufferSize
  runtime/natives/nvx_native_image.cc                      # Receiver
  runtime/natives/nvx_native_quor_request.cc               # Receiver
  runtime/routing/traffic_routing.cc                       # Settings
  runtime/store/nvx_data_store.cc                          # WriteStream WsDestroy WsKind WsWrite
  runtime/store/nvx_settings.cc                            # macros NVX_GLOBAL_HOST...
  runtime/vm/dovra_heap.cc                                 # __attribute__ take
  runtime/vm/dovra_interp.cc                               # macros LOAD NEXT OP SAVE U8 S8...
  sdk/foundation/binary_plist_view.cc                      # ReadBigEndian
  sdk/foundation/clock.cc                                  # State
  sdk/foundation/http_cookie.cc                            # IsDigit LeadingNumber
  sdk/foundation/http_cookie_storage.cc                    # SaveQueue SharedSlot Slot
  sdk/foundation/locale.cc                                 # State
  sdk/foundation/run_loop.cc                               # CurrentTid
  sdk/foundation/xml_parser.cc                             # macro XML_DTD, set before expat.h
  sdk/text/ct_line.cc                                      # kOther kSpace
  sdk/uikit/animation.cc                                   # IsEmpty Lerp kTimeSlack
  sdk/uikit/application.cc                                 # Distance
  sdk/uikit/bar_button_item.cc                             # kTitleSize
  sdk/uikit/collection_view.cc                             # Describe
  sdk/uikit/desktop.cc                                     # Factory
  sdk/uikit/device.cc                                      # State
  sdk/uikit/first_screen.cc                                # State
  sdk/uikit/menu_controller.cc                             # kFadeDuration
  sdk/uikit/renderer.cc                                    # Lerp Project Translation Unproject
  sdk/uikit/scroll_view.cc                                 # Lerp kAnimationDuration kTimeSlack
  sdk/uikit/text_field.cc                                  # kCaretWidth
  sdk/uikit/webkit/engine_load.cc                          # using Event Phase Report
  services/shell/event_window.cc                           # Shared
  startpage/speeddial/favorite_icon.cc                     # IsPhone Tree
  startpage/speeddial/favorites_view.cc                    # IsPhone Tree
  tabs/gallery/gallery_tab.cc                              # kFlexibleSize
  tabs/gallery/tab_gallery_closing.cc                      # CardList
  tabs/recently_closed_tabs_popup.cc                       # kSemibold
  tabs/strip/strip_tab.cc                                  # kSlant
  titlebar/addressfield/find_in_page.cc                    # IsTablet
  titlebar/addressfield/input_accessory_view.cc            # IsTablet
  titlebar/addressfield/omni_field.cc                      # IsTablet
  titlebar/rows/header_bar.cc                              # IsPhone
  titlebar/suggestions/suggestion_cell.cc                  # IsPhone
  titlebar/title_bar.cc                                    # IsPhone
  toolkit/menus/menu_cell.cc                               # CurrentMenuStyle
  toolkit/themegallery/theme_gallery_view_ipad.cc          # kFlexibleSize
  toolkit/themegallery/theme_gallery_view_iphone.cc        # kFlexibleSize
  toolkit/themes/built_in_skins.cc                         # static_assert
  toolkit/themes/skin.cc                                   # IsTablet
  vesk/connection/quor_connection.cc                       # Conn FreeConnection Settings
  vesk/connection/quor_request.cc                          # Fail Hold Send
  vesk/engine/nvx_document_elements.cc                     # SetText
  vesk/natives/nvx_native_vark_browser.cc                  # ElementText Live ReturnText
  vesk/natives/nvx_native_vark_view.cc                     # Live PathOf
  vesk/natives/nvx_vark_context_menu.cc                    # Live
  vesk/page/nvx_text_selection.cc                          # GetAnchor Piece RepaintAll
  vesk/page/vark_form_state.cc                             # CopyText
  vesk/page/vark_render_source.cc                          # Finish GetAnchor Keep
  vesk/tiles/nvx_tile_paint.cc                             # BreakY
  vesk/wire/quor_frame_reader.cc                           # Destroy Read Self SetListener
  vesk/wire/quor_frame_writer.cc                           # Destroy Read Self SetListener Unread...
  vesk/wire/vesk_encrypted_transport.cc                    # Close Connect Destroy Filter GetRate...
  vesk/wire/vesk_http_transport.cc                         # Close Connect Destroy Filter...
)
# The test programs' files kept out of their batches, for the same reasons: fixtures and
# helpers (`U`, `kPage`, `WaitFor`...) that several files of one test program define.
list(APPEND zarvo_unity_skipped
  app/delegate/app_delegate_test.cc                          # fs
  app/root/root_scene_test.cc                                # RecordingSharing U
  app/settings/quality_slider_cell_test.cc                   # kKey
  bookmarks/add_bookmark_menu_test.cc                        # TapCentre
  browser/content/browser_popup_menu_test.cc                 # U
  browser/model/common_web_browser_test.cc                   # Calls Del U
  browser/model/content_browser_history_test.cc              # Dump U
  browser/model/focus_element_test.cc                        # U
  browser/model/history_test.cc                              # Dump U
  browser/vark/vark_browser_view_dialogs_test.cc             # Method
  browser/vark/vark_browser_view_history_test.cc             # Method
  browser/webview/binary_property_list_writer_test.cc        # Data
  browser/webview/error_page_record_test.cc                  # U
  browser/webview/resource_downloader_test.cc                # RunUntil
  browser/webview/web_view_history_state_test.cc             # U
  browser/webview/web_view_with_js_bridge_test.cc            # U kPage
  browser/webview/web_view_with_js_history_test.cc           # PrintTo U
  browser/webview/web_view_with_js_test.cc                   # U
  browser/webview/web_view_with_js_view_test.cc              # U kPage
  browser/webview/web_view_with_js_visits_test.cc            # PrintTo U
  browser/webview/zarvo_web_view_test.cc                     # U kPage
  kesto/protocol/kesto_proxy_test.cc                         # kSite
  net/kesto/kesto_url_protocol_test.cc                       # Load
  net/kesto/video/kesto_video_server_test.cc                 # U
  net/loading/thread_url_protocol_client_test.cc             # NoProtocol
  net/protocols/standard_url_protocol_test.cc                # url
  news/article/news_article_pages_cell_test.cc               # kHeight kWidth
  news/engine/news_flow_ads_test.cc                          # Ids kPage kPairs kTile
  news/engine/news_flow_articles_test.cc                     # Article Ids Reply kPairs kStart
  news/engine/news_flow_cache_test.cc                        # kCountries kPage kTile
  news/engine/news_flow_categories_test.cc                   # kPairs
  news/engine/news_flow_end_to_end_test.cc                   # Ids kList kPage kTile
  news/engine/news_flow_images_test.cc                       # Ids kPage kPairs kTile
  news/engine/news_flow_pages_test.cc                        # Reply kStart
  news/engine/news_flow_paint_test.cc                        # Article Reply kStart kTile
  news/engine/news_flow_requests_test.cc                     # Reply kCountries kPairs
  news/engine/news_flow_test.cc                              # kStart
  news/fetch/ad_data_test.cc                                 # Text
  news/view/news_feed_test.cc                                # Rendered WaitFor kTile
  news/view/news_view_choices_test.cc                        # WaitFor
  runtime/core/nvx_list_test.cc                              # g_released
  runtime/graphics/codec/nvx_jpeg_decoder_test.cc            # Bytes Decode DecodeInPieces Decoded
  runtime/graphics/imaging/nvx_drawing_context_test.cc       # Bytes Description
  runtime/graphics/pixels/nvx_row_test.cc                    # Cases ReadNative WriteNative
  runtime/host/nvx_runtime_test.cc                           # ini
  runtime/io/nvx_inflater_test.cc                            # StreamDeleter StreamPtr
  runtime/natives/nvx_dynamic_content_test.cc                # ReleaseConnection fmt gCalls ini
  runtime/routing/traffic_router_test.cc                     # fmt
  runtime/routing/traffic_routing_address_test.cc            # fmt ini
  runtime/store/nvx_persistence_crash_test.cc                # ini
  runtime/vm/dovra_builtins_test.cc                          # CaseName
  sdk/foundation/app_home_test.cc                            # fs
  sdk/foundation/http_cookie_test.cc                         # Parse
  sdk/network/socket_stream_test.cc                          # Recorder
  sdk/text/ct_text_test.cc                                   # Bitmap
  sdk/uikit/alert_view_test.cc                               # Recorder
  sdk/uikit/application_test.cc                              # RecordingDelegate TurningDelegate
  sdk/uikit/collection_view_test.cc                          # Items Model
  sdk/uikit/gesture_recognizer_test.cc                       # RecordingView
  sdk/uikit/image_picker_controller_test.cc                  # Recorder
  sdk/uikit/label_test.cc                                    # Lines
  sdk/uikit/picture_source_test.cc                           # MakeImage
  sdk/uikit/presentation_test.cc                             # Lines Recorder Tablet TurningDelegate
  sdk/uikit/scroll_view_drag_test.cc                         # Point Recorder
  sdk/uikit/text_field_test.cc                               # Recorder
  sdk/uikit/webkit/engine_load_test.cc                       # using Event Phase
  services/url/typed_address_test.cc                         # Text
  startpage/pager/parallax_view_test.cc                      # Picture
  stores/favorites_db/bridges_test.cc                        # ex
  tabs/gallery/gallery_tab_test.cc                           # Lines
  tabs/session/session_import_test.cc                        # Strings
  tabs/tab_container_test.cc                                 # Lines
  tabs/tab_test.cc                                           # Lines
  tests/app_wiring/news_article_test.cc                      # installed_
  tests/news_article_webkit/news_article_page_webkit_test.cc # installed_
  titlebar/bottom_bar_test.cc                                # RecordingDelegate
  titlebar/find_in_page_test.cc                              # PageHost
  titlebar/omni_field_header_test.cc                         # PageHost
  titlebar/suggestions/suggestion_row_model_test.cc          # E
  toolkit/categories/categories_test.cc                      # SameColor fs
  toolkit/mainmenu/zarvo_menu_button_test.cc                 # kTick
  toolkit/mainmenu/zarvo_menu_phone_test.cc                  # kTick
  toolkit/popups/popups_test.cc                              # RecordingView
  toolkit/themegallery/theme_gallery_view_ipad_test.cc       # RecordingOwner
  toolkit/themes/installable_theme_test.cc                   # Rgba fs
  toolkit/themes/skin_test.cc                                # Phone Rgba Tablet
  toolkit/themes/theme_config_file_parser_test.cc            # fs
  toolkit/themes/theme_params_test.cc                        # Tablet fs
  toolkit/themes/themes_storage_test.cc                      # fs
  vesk/engine/nvx_document_lite_test.cc                      # Str ini
  vesk/natives/nvx_native_vark_helpers_engine_test.cc        # Offset24
  vesk/tiles/nvx_tile_cache_test.cc                          # FakeImage FakeTicks Fixture g_now
  vesk/tiles/nvx_tile_paint_test.cc                          # FakeImage FakeTicks Fixture g_now
  vesk/vark/vark_document_builder_test.cc                    # Contents Page
  vesk/vark/vark_node_cache_test.cc                          # Page
  vesk/vark/vark_node_test.cc                                # Page Str
  vesk/wire/vesk_encrypted_transport_test.cc                 # Event
)
foreach(file IN LISTS zarvo_unity_skipped)
  get_filename_component(folder ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${folder}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
