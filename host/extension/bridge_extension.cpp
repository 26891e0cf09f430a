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
#include <string_view>
#include <system_error>
#include <vector>

#include "bridge/carrier.h"
#include "bridge/shared_memory.h"
#include "commands/byte_json.h"

namespace {

using qv::host::SealedBlock;

WebKitWebExtension* gExtension = nullptr;

// One call waiting for its reply.
struct Call {
  JSCContext* context;
  JSCValue* resolve;
  JSCValue* reject;
  bool byteResult;
  Call(JSCContext* c, JSCValue* ok, JSCValue* no, bool bytes)
      : context(JSC_CONTEXT(g_object_ref(c))),
        resolve(JSC_VALUE(g_object_ref(ok))),
        reject(JSC_VALUE(g_object_ref(no))),
        byteResult(bytes) {}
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

// The reply for resolve: its text ("1" + JSON or "0" + error) copied into
// a Uint8Array or, for a call that asked for a byte array, the array's values
// read straight from the text (only the exact "[n,n,...]" form).
JSCValue* replyValue(Call& call, std::string_view text) {
  std::size_t count = text.size();
  if (call.byteResult && text.starts_with('1')) {
    const auto length = qv::host::exactJsonArrayLength(text.substr(1));
    if (!length) return nullptr;
    count = *length;
  }
  JSCValue* value = jsc_value_new_typed_array(call.context, JSC_TYPED_ARRAY_UINT8, count + (call.byteResult && text.starts_with('1') ? 1 : 0));
  gsize length = 0;
  auto* into = value ? static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(value, &length)) : nullptr;
  if (!into) {
    if (value) g_object_unref(value);
    return nullptr;
  }
  if (call.byteResult && text.starts_with('1')) {
    into[0] = '1';
    if (!qv::host::readExactJsonArray(text.substr(1), into + 1, count)) {
      g_object_unref(value);
      return nullptr;
    }
  } else {
    std::memcpy(into, text.data(), text.size());
  }
  return value;
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    call->fail(error ? error->message : "the host did not answer");
    g_clear_error(&error);
    return;
  }
  // A short reply comes inline, a long one as a sealed memfd.
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  GVariant* inline_ = webkit_user_message_get_parameters(reply);
  std::string shortText;
  if (!fds && inline_ && g_variant_is_of_type(inline_, G_VARIANT_TYPE_BYTESTRING)) {
    gsize n = 0;
    const void* p = g_variant_get_fixed_array(inline_, &n, 1);
    shortText.assign(static_cast<const char*>(p), n);
  }
  const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  g_object_unref(reply);
  std::optional<SealedBlock> block = fd >= 0 ? SealedBlock::map(fd) : std::nullopt;
  if (!block && shortText.empty()) return call->fail("the host's reply could not be read");
  // One copy, into memory of the page's own heap: the web process does not
  // allow array buffers over memory it did not allocate itself.
  JSCValue* value = replyValue(*call, block ? block->view() : std::string_view(shortText));
  if (!value) return call->fail("the host's byte array is malformed");
  call->settle(value, true);
  g_object_unref(value);
}

std::span<const std::uint8_t> bytesOf(JSCValue* value) {
  gsize length = 0;
  auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(value, &length));
  return {data, data ? length : 0};
}

bool isBytes(JSCValue* v) {
  return jsc_value_is_typed_array(v) && jsc_value_typed_array_get_type(v) == JSC_TYPED_ARRAY_UINT8;
}

// The call's text in a sealed memfd: head, then the pieces, whose even ones
// are JSON text and whose odd ones are byte values written as the JSON array
// "[n,n,...]" on the way. Its descriptor, or the negated error number.
int callBlock(std::span<const std::uint8_t> head, const std::vector<std::span<const std::uint8_t>>& pieces) {
  std::size_t capacity = head.size();
  for (std::size_t i = 0; i < pieces.size(); ++i) capacity += i % 2 ? 4 * pieces[i].size() + 2 : pieces[i].size();
  try {
    auto text = qv::host::SharedText::withCapacity(capacity, false);
    char* p = text.data();
    if (!head.empty()) std::memcpy(p, head.data(), head.size());
    p += head.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i % 2) {
        p += qv::host::writeJsonArray(pieces[i], p);
      } else {
        if (!pieces[i].empty()) std::memcpy(p, pieces[i].data(), pieces[i].size());
        p += pieces[i].size();
      }
    }
    text.resize(static_cast<std::size_t>(p - text.data()));
    return text.seal();
  } catch (const std::system_error& e) {
    return -e.code().value();
  }
}

// transport(head, pieces, byteResult, resolve, reject): head and every piece
// Uint8Arrays (see callBlock), byteResult a boolean.
void transport(GPtrArray* args, gpointer pageId) {
  JSCContext* context = jsc_context_get_current();
  if (args->len != 5) return jsc_context_throw(context, "transport: five arguments expected");
  auto* head = JSC_VALUE(args->pdata[0]);
  auto* list = JSC_VALUE(args->pdata[1]);
  auto* byteResult = JSC_VALUE(args->pdata[2]);
  auto* resolve = JSC_VALUE(args->pdata[3]);
  auto* reject = JSC_VALUE(args->pdata[4]);
  if (!isBytes(head) || !jsc_value_is_array(list) || !jsc_value_is_boolean(byteResult) ||
      !jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
    return jsc_context_throw(context, "transport: (Uint8Array, Uint8Array[], boolean, function, function) expected");
  JSCValue* lengthValue = jsc_value_object_get_property(list, "length");
  const int length = jsc_value_to_int32(lengthValue);
  g_object_unref(lengthValue);
  std::vector<JSCValue*> held;  // kept alive while their bytes are read
  std::vector<std::span<const std::uint8_t>> pieces;
  for (int i = 0; i < length; ++i) {
    JSCValue* piece = jsc_value_object_get_property_at_index(list, static_cast<guint>(i));
    held.push_back(piece);
    if (!isBytes(piece)) {
      for (JSCValue* v : held) g_object_unref(v);
      return jsc_context_throw(context, "transport: every piece must be a Uint8Array");
    }
    pieces.push_back(bytesOf(piece));
  }
  auto call = std::make_unique<Call>(context, resolve, reject, jsc_value_to_boolean(byteResult));
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, *static_cast<guint64*>(pageId));
  int fd = !page || !qv::host::isOwnPage(webkit_web_page_get_uri(page)) ? -EACCES : callBlock(bytesOf(head), pieces);
  for (JSCValue* v : held) g_object_unref(v);
  if (fd == -EACCES) return call->fail("call refused: not from the application's page");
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
