#include "app/window.h"

#include <sys/random.h>

#include <cstring>
#include <string_view>

#include "app/app_config.h"
#include "assets/assets.h"
#include "bridge/bridge_script.h"
#include "commands/dispatcher.h"

namespace qv::host {

namespace {

// What the message handler needs for the lifetime of the view.
struct Bridge {
  std::string secret;
  Platform* platform = nullptr;
};

std::string newSecret() {
  unsigned char random[24];
  std::size_t have = 0;
  while (have < sizeof random) {
    const ssize_t n = ::getrandom(random + have, sizeof random - have, 0);
    if (n > 0) have += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char c : random) {
    secret += kHex[c >> 4];
    secret += kHex[c & 15];
  }
  return secret;
}

// Compares without stopping at the first difference, so that timing tells
// nothing about how much of a guess was right.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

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

std::string answer(const Bridge& bridge, WebKitWebView* view, std::string_view text);

// A page call arrives as a POST of its message to kBridgePath; the reply is
// the response body. Bytes cross between the processes as they are, where a
// script message would convert hundreds of megabytes to and from strings.
void serveCall(WebKitURISchemeRequest* request, Bridge& bridge) {
  std::string message;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[1 << 16];
    gssize n = 0;
    while ((n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr)) > 0)
      message.append(chunk, static_cast<std::size_t>(n));
    g_object_unref(body);
    if (n < 0) return finishWith(request, "0the call could not be read", "application/octet-stream");
  }
  finishWith(request, answer(bridge, webkit_uri_scheme_request_get_web_view(request), message),
             "application/octet-stream");
}

void serveAsset(WebKitURISchemeRequest* request, gpointer data) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (path && std::strcmp(path, kBridgePath) == 0 && method && std::strcmp(method, "POST") == 0)
    return serveCall(request, *static_cast<Bridge*>(data));
  auto asset = lookupAsset(path ? path : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finishWith(request, std::move(asset->body), std::string(asset->contentType).c_str());
}

// One page call: "secret\ncommand\nargs-json" in, "1"+result or "0"+error out,
// all UTF-8.
// A call without this run's secret, or while the view shows anything but the
// app's own page, is refused without running anything.
std::string answer(const Bridge& bridge, WebKitWebView* view, std::string_view text) {
  const auto first = text.find('\n');
  if (first == std::string_view::npos || !sameSecret(text.substr(0, first), bridge.secret) || !view ||
      !isOwnPage(webkit_web_view_get_uri(view)))
    return "0call refused: not from the application's page";
  text.remove_prefix(first + 1);
  const auto second = text.find('\n');
  const std::string_view command = text.substr(0, second);
  const std::string_view args = second == std::string_view::npos ? std::string_view{} : text.substr(second + 1);
  Reply reply = dispatch(command, args, *bridge.platform);
  reply.text.insert(reply.text.begin(), reply.ok ? '1' : '0');
  return std::move(reply.text);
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

void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

std::string userDir(const char* base) { return std::string(base) + "/" + kApplicationId; }

}  // namespace

bool isOwnPage(const char* uri) {
  const std::string origin = std::string(kAssetOrigin) + "/";
  return uri != nullptr && std::strncmp(uri, origin.c_str(), origin.size()) == 0;
}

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

  auto* bridge = new Bridge{newSecret(), &platform};
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serveAsset, bridge,
                                         [](gpointer p) { delete static_cast<Bridge*>(p); });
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
    gtk_widget_destroy(window);
    return std::string("cannot create the web view");
  }
  auto* view = WEBKIT_WEB_VIEW(viewWidget);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(onTitleChanged), window);
  // Closing the window ends the event loop at once; the page is not asked.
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
