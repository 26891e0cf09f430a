// The native shell: one window whose content is a web view showing the
// embedded page, and the bridge through which the page calls the commands.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/app_config.h"
#include "assets/assets.h"
#include "bridge/bridge_script.h"
#include "commands/dispatcher.h"
#include "platform/linux_platform.h"

namespace {

using namespace qv::host;

Platform* gPlatform = nullptr;

bool isOwnPage(const char* uri) {
  const std::string origin = std::string(kAssetOrigin) + "/";
  return uri != nullptr && std::strncmp(uri, origin.c_str(), origin.size()) == 0;
}

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = lookupAsset(path ? path : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->body.size();
  GBytes* bytes = g_bytes_new(asset->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(asset->contentType).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// One page call: "command\nargs-json" in, "1"+result or "0"+error out.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer userData) {
  auto* view = static_cast<WebKitWebView*>(userData);
  std::string answer;
  if (!isOwnPage(webkit_web_view_get_uri(view)) || !jsc_value_is_string(message)) {
    answer = "0refused";
  } else {
    char* raw = jsc_value_to_string(message);
    std::string_view text(raw);
    const auto nl = text.find('\n');
    const std::string_view command = text.substr(0, nl);
    const std::string_view args = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const Reply r = dispatch(command, args, *gPlatform);
    answer = (r.ok ? "1" : "0") + r.text;
    g_free(raw);
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

// The window shows only the embedded page: navigation anywhere else is
// refused, and no page ever opens a second window.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    if (!isOwnPage(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

std::string userDir(const char* base) { return std::string(base) + "/" + kApplicationId; }

[[noreturn]] void failSetup(const std::string& why) {
  std::fprintf(stderr, "Failed to setup app: %s\n", why.c_str());
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  LinuxPlatform platform(argc, argv);
  gPlatform = &platform;

  if (!gtk_init_check(&argc, &argv)) failSetup("cannot open a display");
  g_set_prgname(kApplicationId);
  g_set_application_name(kProductName);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", userDir(g_get_user_data_dir()).c_str(),
      "base-cache-directory", userDir(g_get_user_cache_dir()).c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  if (!context) failSetup("cannot create the web context");

  webkit_web_context_register_uri_scheme(context, kAssetScheme, serveAsset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);

  GtkWidget* viewWidget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, nullptr));
  if (!viewWidget) failSetup("cannot create the web view");
  auto* view = WEBKIT_WEB_VIEW(viewWidget);

  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandlerName,
                                                                               nullptr))
    failSetup("cannot register the command bridge");
  g_signal_connect(content, "script-message-with-reply-received::quorvantile",
                   G_CALLBACK(onScriptMessage), view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(onTitleChanged), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(window), viewWidget);
  webkit_web_view_load_uri(view, kStartUri);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
