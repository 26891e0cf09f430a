// The bridge's carrier in the web process, a WebKit web extension loaded from
// the directory the window names. Before any script of a document runs, the
// main frame of the app's own origin gets one function:
//   __qvTransport(head, body, resolve, reject)
// The bridge script (bridge/bridge_script.h) takes it and deletes it before
// the page's scripts run, so only the bridge script can call it. A call puts
// head and body (Uint8Arrays: the secret, the command and the JSON
// arguments) into a sealed memfd and sends it to the window's process as a
// user message; the reply is another sealed memfd, mapped here and copied
// once into a Uint8Array for resolve, so the hundreds of megabytes of a
// file's JSON text cross between the processes without a copy. Other
// frames and other origins never see the function, and a call made after the
// page has left the app's origin is refused here as well as in the window.
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "bridge/carrier.h"
#include "bridge/shared_memory.h"

namespace {

using qv::host::SealedBlock;

WebKitWebExtension* gExtension = nullptr;

// One call waiting for its reply.
struct Call {
  JSCContext* context;
  JSCValue* resolve;
  JSCValue* reject;
  Call(JSCContext* c, JSCValue* ok, JSCValue* no)
      : context(JSC_CONTEXT(g_object_ref(c))), resolve(JSC_VALUE(g_object_ref(ok))), reject(JSC_VALUE(g_object_ref(no))) {}
  ~Call() {
    g_object_unref(resolve);
    g_object_unref(reject);
    g_object_unref(context);
  }
  void settle(JSCValue* with, bool ok) {
    JSCValue* result = jsc_value_function_call(ok ? resolve : reject, JSC_TYPE_VALUE, with, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  void fail(const char* text) {
    JSCValue* value = jsc_value_new_string(context, text);
    settle(value, false);
    g_object_unref(value);
  }
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    call->fail(error ? error->message : "the host did not answer");
    g_clear_error(&error);
    return;
  }
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  g_object_unref(reply);
  std::optional<SealedBlock> block = fd >= 0 ? SealedBlock::map(fd) : std::nullopt;
  if (!block) return call->fail("the host's reply could not be read");
  // One copy, into memory of the page's own heap: the web process does not
  // allow array buffers over memory it did not allocate itself.
  JSCValue* bytes = jsc_value_new_typed_array(call->context, JSC_TYPED_ARRAY_UINT8, block->size());
  gsize length = 0;
  void* into = bytes ? jsc_value_typed_array_get_data(bytes, &length) : nullptr;
  if (!into || length != block->size()) {
    if (bytes) g_object_unref(bytes);
    return call->fail("no memory for the host's reply");
  }
  std::memcpy(into, block->data(), length);
  call->settle(bytes, true);
  g_object_unref(bytes);
}

std::span<const std::uint8_t> bytesOf(JSCValue* value) {
  gsize length = 0;
  auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(value, &length));
  return {data, data ? length : 0};
}

bool isBytes(JSCValue* v) {
  return jsc_value_is_typed_array(v) && jsc_value_typed_array_get_type(v) == JSC_TYPED_ARRAY_UINT8;
}

void transport(GPtrArray* args, gpointer pageId) {
  JSCContext* context = jsc_context_get_current();
  if (args->len != 4) return jsc_context_throw(context, "transport: four arguments expected");
  auto* head = JSC_VALUE(args->pdata[0]);
  auto* body = JSC_VALUE(args->pdata[1]);
  auto* resolve = JSC_VALUE(args->pdata[2]);
  auto* reject = JSC_VALUE(args->pdata[3]);
  if (!isBytes(head) || !isBytes(body) || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
    return jsc_context_throw(context, "transport: (Uint8Array, Uint8Array, function, function) expected");
  auto call = std::make_unique<Call>(context, resolve, reject);
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, *static_cast<guint64*>(pageId));
  if (!page || !qv::host::isOwnPage(webkit_web_page_get_uri(page)))
    return call->fail("call refused: not from the application's page");
  const std::span<const std::uint8_t> pieces[] = {bytesOf(head), bytesOf(body)};
  int fd = qv::host::sealedCopy(pieces);
  if (fd < 0) return call->fail(std::strerror(-fd));
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(qv::host::kCallMessage, nullptr, fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, onReply, call.release());
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !qv::host::isOwnPage(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function_variadic(
      context, qv::host::kTransportName, G_CALLBACK(transport), new guint64(webkit_web_page_get_id(page)),
      [](gpointer p) { delete static_cast<guint64*>(p); }, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Neither enumerable nor writable; configurable, so the bridge script can delete it.
  jsc_value_object_define_property_data(global, qv::host::kTransportName, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  gExtension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
