#include "app/window.h"

#include <gio/gunixfdlist.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "app/app_config.h"
#include "app/option_menu.h"
#include "app/script_dialogs.h"
#include "assets/assets.h"
#include "bridge/bridge_script.h"
#include "bridge/call.h"
#include "bridge/carrier.h"
#include "bridge/shared_memory.h"
#include "commands/dispatcher.h"
#include "commands/journal.h"
#include "io/system_error.h"
#include "platform/render_node.h"

namespace qv::host {

namespace {

// What the message handler needs for the lifetime of the view.
struct Bridge {
  std::string secret;
  Platform* platform = nullptr;
};

void finishWith(WebKitURISchemeRequest* request, std::string body, const char* contentType) {
  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size,
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, contentType);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

Reply refused() { return {false, SharedText("call refused: not from the application's page")}; }

// The reply's message: "1" + the JSON result or "0" + the error text, inline
// when short, else in a sealed memfd, its one descriptor.
WebKitUserMessage* replyMessage(Reply& reply) {
  const char mark = reply.ok ? '1' : '0';
  if (reply.ok && reply.stretch) {
    std::string result(reply.text.view());
    result.insert(result.begin(), '1');
    GVariant* params = g_variant_new("(tt@ay)", static_cast<guint64>(reply.stretch->offset()),
                                     static_cast<guint64>(reply.stretch->length()),
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, result.data(), result.size(), 1));
    int fd = reply.stretch->release();
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kRawReplyMessage, params, fds);
    g_object_unref(fds);
    return message;
  }
  if (!reply.text.shared()) {
    std::string text = mark + std::string(reply.text.view());
    return webkit_user_message_new(kReplyMessage, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1));
  }
  int fd = reply.text.seal(mark);
  if (fd < 0) {
    const std::string text = "0" + io::systemErrorText(-fd);
    return webkit_user_message_new(kReplyMessage, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1));
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kReplyMessage, nullptr, fds);
  g_object_unref(fds);
  return message;
}

// A page call arrives from the web extension (host/extension/) as a user
// message carrying a sealed memfd with the call. A message whose block is
// not sealed is refused: it could change or shrink while it is read.
gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return FALSE;
  // One block with the call, and a second with bytes sent raw beside it.
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
  const int fd = count == 1 || count == 2 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  const int rawFd = count == 2 ? g_unix_fd_list_get(fds, 1, nullptr) : -1;
  std::optional<SealedBlock> call = fd >= 0 ? SealedBlock::map(fd) : std::nullopt;
  std::optional<SealedBlock> sent = rawFd >= 0 ? SealedBlock::map(rawFd) : std::nullopt;
  GVariant* params = webkit_user_message_get_parameters(message);
  RawTransfer raw;
  raw.rawReply = params && g_variant_is_of_type(params, G_VARIANT_TYPE_UINT32) &&
                 (g_variant_get_uint32(params) & kWantsRawReply) != 0;
  if (sent) raw.bytes = {reinterpret_cast<const std::uint8_t*>(sent->data()), sent->size()};
  Reply reply;
  try {
    const Bridge& bridge = *static_cast<Bridge*>(data);
    // A second block that is not sealed is refused like the call's own.
    const bool wellFormed = call && (rawFd < 0 || sent);
    reply = wellFormed ? answerCall(bridge.secret, webkit_web_view_get_uri(view), call->view(), *bridge.platform, raw)
                       : refused();
  } catch (const std::exception& e) {
    reply = {false, SharedText(e.what())};
  }
  webkit_user_message_send_reply(message, replyMessage(reply));
  return TRUE;
}

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A HEAD request (the page asks whether its manual is there) is answered
  // without decompressing the file: at start-up the window has better to do.
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "HEAD") == 0) {
    const std::string key = assetKeyForPath(path ? path : "");
    for (const EmbeddedAsset& a : embeddedAssets())
      if (a.key == key) return finishWith(request, std::string(), std::string(contentTypeFor(key)).c_str());
  }
  auto asset = lookupAsset(path ? path : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finishWith(request, std::move(asset->body), std::string(asset->contentType).c_str());
}

// Frames may hold only the app's own page, or a blank or inline document,
// which takes the origin of the page that made it. Other addresses go to the
// system browser through open_url, never into the window.
bool allowedInView(const char* uri) {
  return isOwnPage(uri) || (uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0));
}

// The window shows only the embedded page: navigation anywhere else is
// refused, and no page ever opens a second window.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    if (!allowedInView(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// window.open and links with a target never get a view.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The grid opens its own menu; where the page leaves a right click alone the
// view's menu keeps only its editing entries (in text fields). Going back,
// forward or reloading would drop the open document, so those never show,
// and a menu left empty is not shown at all.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (GList* l = webkit_context_menu_get_items(menu); l;) {
    GList* next = l->next;
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
    l = next;
  }
  return webkit_context_menu_get_n_items(menu) == 0;
}

// The page's clipboard reads (the menu's paste) are answered for the app's
// own page only; without this WebKit would ask the user with a menu of its own.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
  if (isOwnPage(webkit_web_view_get_uri(view)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

// The window manager's close goes through the page: WebKit runs the page's
// before-unload guard, which keeps the window while the document holds
// unsaved edits and the user says so, and otherwise has the view ask to be
// closed. A page that does not answer (WebKit marks it unresponsive a few
// seconds after a close or an input went unanswered) never holds the window:
// closing it then ends it at once. (A page whose process ended is loaded
// again: onWebProcessTerminated.)
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer view) {
  auto* webView = WEBKIT_WEB_VIEW(view);
  if (!webkit_web_view_get_is_web_process_responsive(webView)) return FALSE;
  webkit_web_view_try_close(webView);
  return TRUE;
}

void routeCloseThroughPage(GtkWidget* window, WebKitWebView* view) {
  g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), view);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                   window);
}

// The message shown when the page's process ended, before the page is loaded again.
const char* terminationText(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "表示のプロセスが異常終了しました。";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "表示のプロセスがメモリを使い切って終了しました。";
    default: break;
  }
  return "表示のプロセスが終了しました。";
}

// The window outlives its web process: the user is told, and the page is
// loaded again, which offers to restore the unsaved edits from their journal.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer window) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", terminationText(reason));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "画面を読み込み直します。保存されていなかった編集は、"
                                           "ファイルを開くと復元できます。");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  webkit_web_view_load_uri(view, kStartUri);
}

std::string userDir(const char* base) { return std::string(base) + "/" + kApplicationId; }

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder with the bridge's web extension: beside an installed program
// (QV_EXTENSION_FROM_BINDIR, relative to the program's folder) or, for a
// program still in the build tree, the tree's own copy.
std::optional<std::string> extensionDirectory() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return std::nullopt;
  gchar* exeDir = g_path_get_dirname(exe);
  const std::string dir = exeDir;
  g_free(exeDir);
  g_free(exe);
  const std::string installed = dir + "/" + QV_EXTENSION_FROM_BINDIR;
  if (isFile(installed + "/" + kExtensionFile)) return installed;
  const std::string buildTree = QV_BUILD_DIR;
  if ((dir == buildTree || dir.starts_with(buildTree + "/")) && isFile(std::string(QV_BUILD_EXTENSION_DIR) + "/" + kExtensionFile))
    return std::string(QV_BUILD_EXTENSION_DIR);
  return std::nullopt;
}

}  // namespace

std::variant<AppWindow, std::string> buildAppWindow(LinuxPlatform& platform) {
  // Local storage persists between runs in per-user folders named after the
  // application.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", userDir(g_get_user_data_dir()).c_str(), "base-cache-directory",
      userDir(g_get_user_cache_dir()).c_str(), nullptr);
  if (!data) return std::string("cannot create the website data manager");
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!context) return std::string("cannot create the web context");
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const auto extensions = extensionDirectory();
  if (!extensions) {
    g_object_unref(context);
    return std::string("cannot find the bridge extension ") + kExtensionFile;
  }
  webkit_web_context_set_web_extensions_directory(context, extensions->c_str());

  auto* bridge = new Bridge{newSecret(), &platform};
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serveAsset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridgeScript(bridge->secret).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_icon_name(GTK_WINDOW(window), kApplicationId);

  GtkWidget* viewWidget = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  if (!viewWidget) {
    delete bridge;
    gtk_widget_destroy(window);
    return std::string("cannot create the web view");
  }
  auto* view = WEBKIT_WEB_VIEW(viewWidget);
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(onUserMessage), bridge,
                        [](gpointer p, GClosure*) { delete static_cast<Bridge*>(p); }, GConnectFlags{});
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
  // The asynchronous clipboard for the page's menu route; the view never
  // shows any other page (onDecidePolicy).
  webkit_settings_set_javascript_can_access_clipboard(webkit_web_view_get_settings(view), TRUE);
  // Without a GPU, WebKit composites the page's layers through OpenGL in a
  // software renderer, which costs every frame far more than drawing the
  // page directly: on such a display a typed character took about 25 ms to
  // show instead of 3-5, and the first frame of a file some 60 ms more.
  if (!hasGpuRenderNode())
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(onTitleChanged), window);
  answerScriptDialogs(view, GTK_WINDOW(window));
  showOptionMenusInPageColours(view);
  // A deliberate close (the page let it go) removes the journals of the
  // page's work, which was saved or given up; a new page owns none yet.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                     removeOwnedJournals(static_cast<LinuxPlatform*>(p)->journalDirectory());
                   }),
                   &platform);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_STARTED) forgetJournalOwners();
                   }),
                   nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), window);
  routeCloseThroughPage(window, view);
  // A destroyed window ends the event loop.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   nullptr);

  gtk_container_add(GTK_CONTAINER(window), viewWidget);
  platform.setParentWindow(GTK_WINDOW(window));
  webkit_web_view_load_uri(view, kStartUri);
  return AppWindow{GTK_WINDOW(window), view};
}

}  // namespace qv::host
