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

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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
  JSCValue* into = nullptr;  // for a raw reply: n → a Uint8Array of at least n bytes
  Call(JSCContext* c, JSCValue* ok, JSCValue* no, bool bytes)
      : context(JSC_CONTEXT(g_object_ref(c))),
        resolve(JSC_VALUE(g_object_ref(ok))),
        reject(JSC_VALUE(g_object_ref(no))),
        byteResult(bytes) {}
  ~Call() {
    g_object_unref(resolve);
    g_object_unref(reject);
    if (into) g_object_unref(into);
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

bool isBytes(JSCValue* v);

// A large piece goes into memory the page has just reserved, whose pages
// are not there yet: asked for as 2 MB pages where the system allows it (a
// fault per 2 MB instead of per 4 KB, which on virtual machines costs more
// than the copy), a hint that changes nothing else. Asked for each stretch
// once, as a read starts and when the page grows the memory behind it
// (asking takes the memory map's lock).
void askForLargePages(std::uint8_t* into, std::size_t n, bool newRead) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  static std::uintptr_t hinted = 0;  // where the last hint ended
  const auto at = reinterpret_cast<std::uintptr_t>(into);
  if (newRead || at + n < hinted) hinted = at;
  const auto start = (std::max(at, hinted) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (at + n) & ~(kHuge - 1);
  if (end <= start) return;
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  hinted = end;
}
// How many bytes of the page's memory lie from the start of the typed
// array's data to its buffer's end; 0 when that cannot be told. (The
// buffer's own data pointer is not given for WebAssembly memory; its size is.)
std::size_t roomAfter(JSCValue* array) {
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  if (!buffer) return 0;
  const gsize size = jsc_value_array_buffer_get_size(buffer);
  g_object_unref(buffer);
  const gsize offset = jsc_value_typed_array_get_offset(array);
  return size >= offset ? size - offset : 0;
}

// The page holds a large stretch of the file once it is read, and the
// system's cached copy is let go: kept, it would double the memory a big
// file takes, and its pages, freed now, are the ones the next pieces can be
// read into (fresh pages cost more than the copy, see askForLargePages).
// Letting go of small pages takes a while (7-60 ms for 64 MB), so another
// thread does it, on a descriptor of its own.
constexpr std::size_t kLetGoFrom = std::size_t{16} << 20;
void letGo(int fd, std::uint64_t offset, std::size_t n) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;
  try {
    std::thread([own, offset, n] {
      // Only when a core has nothing else to do: the page is busy with the
      // file meanwhile, and nothing waits for the cache to go.
      const sched_param idle{};
      (void)::sched_setscheduler(0, SCHED_IDLE, &idle);
      (void)::posix_fadvise(own, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
      ::close(own);
    }).detach();
  } catch (const std::system_error&) {
    ::close(own);
  }
}

// Fresh memory is slow to come by on virtual machines: the host backs each
// new page as it is first touched, and that, not the copy, is what a large
// read costs (measured on a 2-core VM: 1 GB faulted in by one thread in
// 1.1-2 s, by two in 0.7 s). A large file is read into memory the page has
// just reserved for it and for the index it builds next, so another thread
// faults that memory in meanwhile: the file's stretch from its end down to
// the piece being read, then, a little ahead of the index, the room behind
// the file, which the index fills from its front. A page is faulted in by a
// write that changes nothing (a compare-and-swap of 0 for 0, atomic against
// the reader's and the indexer's own writes), as their writes would, and not
// by asking the system to populate it, which holds the memory map's lock and
// stalls every other fault of the process behind the allocator's own changes
// to the map.
class FaultAhead {
 public:
  // A read of [into, into + n), the stretch at `offset` of a file of `size`
  // bytes, is about to start; `behind` bytes from `into` on are the page's
  // (more, for a later piece, when the page grew its room meanwhile).
  static void reading(std::uint8_t* into, std::uint64_t offset, std::size_t n, std::uint64_t size,
                      std::size_t behind) {
    const auto at = reinterpret_cast<std::uintptr_t>(into);
    if (offset == 0) {
      abandon();
      if (behind < kFrom || size > behind) return;
      auto ahead = std::make_shared<Shared>(at, at + static_cast<std::size_t>(size), at + behind);
      ahead->frontier.store(at + n, std::memory_order_relaxed);
      try {
        std::thread([ahead] { ahead->run(); }).detach();
      } catch (const std::system_error&) {
        return;  // the reads and the index fault it all in, as without
      }
      current_ = std::move(ahead);
      return;
    }
    if (current_ && at >= current_->begin && at < current_->fileEnd) {
      current_->frontier.store(at + n, std::memory_order_release);
      if (at + behind > current_->end.load(std::memory_order_relaxed))
        current_->end.store(at + behind, std::memory_order_relaxed);  // the room grew
    }
  }

  // Stops the thread: a new read, or a new document whose memory is not the
  // one it was given (the old document's memory outlives its page for a
  // while, so the thread, gone within a page's fault, never meets it freed).
  static void abandon() {
    if (current_) current_->stop.store(true, std::memory_order_relaxed);
    current_.reset();
  }

 private:
  static constexpr std::size_t kFrom = std::size_t{128} << 20;
  static constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;  // one large page
  struct Shared {
    Shared(std::uintptr_t b, std::uintptr_t f, std::uintptr_t e) : begin(b), fileEnd(f), end(e) {}
    const std::uintptr_t begin, fileEnd;
    std::atomic<std::uintptr_t> end;
    std::atomic<std::uintptr_t> frontier{0};
    std::atomic<bool> stop{false};
    void run() {
      for (std::uintptr_t top = fileEnd & ~(kPage - 1); top >= begin + kPage; top -= kPage) {
        if (stop.load(std::memory_order_relaxed) || top - kPage < frontier.load(std::memory_order_acquire)) break;
        touch(top - kPage);
      }
      // The room, only as far as the index comes: a little ahead of the last
      // page it wrote, so that a file with a small index (one long field)
      // takes no memory it never uses.
      const std::uintptr_t room = (fileEnd + kPage - 1) & ~(kPage - 1);
      const std::uintptr_t lead = std::max<std::uintptr_t>(8 * kPage, ((fileEnd - begin) / 8) & ~(kPage - 1));
      for (std::uintptr_t page = room; page < end.load(std::memory_order_relaxed); page += kPage) {
        if (page >= room + lead && !awaitWritten(page - lead)) return;
        if (stop.load(std::memory_order_relaxed)) return;
        touch(page);
      }
    }
    // Waits until the index has written the page at `at` up to its end (the
    // room is new memory, zero until written; the index's offsets there are
    // not); false when it does not come for a while (the index is done, or
    // smaller) or the thread is stopped. A wrong guess costs time or memory,
    // never a byte: the page's last word is only read.
    bool awaitWritten(std::uintptr_t at) const {
      const auto* last = reinterpret_cast<const std::uint64_t*>(at + kPage) - 1;
      for (int waited = 0; waited < 2000 && !stop.load(std::memory_order_relaxed); ++waited) {
        if (__atomic_load_n(last, __ATOMIC_RELAXED) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return false;
    }
    static void touch(std::uintptr_t page) {
      std::uint8_t expected = 0;
      __atomic_compare_exchange_n(reinterpret_cast<std::uint8_t*>(page), &expected, std::uint8_t{0}, false,
                                  __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    }
  };
  static inline std::shared_ptr<Shared> current_;  // the web process's main thread's
};

// Reads [offset, offset + n) of the file into `into`; false when the file
// has fewer bytes there now (it changed) or cannot be read.
bool readStretch(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A raw reply: the stretch of the file is read once, from the file straight
// into the array the page's `into` gives (a view of the memory it reserved
// for it), and the call is resolved with the JSON result. False when it
// failed (the call is then rejected).
bool settleRaw(Call& call, WebKitUserMessage* reply) {
  GVariant* params = webkit_user_message_get_parameters(reply);
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (!call.into || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ttay)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1) {
    call.fail("the host's reply could not be read");
    return false;
  }
  guint64 offset = 0, length = 0;
  GVariant* result = nullptr;
  g_variant_get(params, "(tt@ay)", &offset, &length, &result);
  gsize metaLength = 0;
  const auto* meta = static_cast<const char*>(g_variant_get_fixed_array(result, &metaLength, 1));
  // The JSON result, after its "1".
  const std::string json = metaLength > 0 ? std::string(meta + 1, metaLength - 1) : std::string();
  g_variant_unref(result);
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  struct stat st {};
  const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
  if (!regular || length > SIZE_MAX) {
    if (fd >= 0) ::close(fd);
    call.fail("the host's reply could not be read");
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const auto n = static_cast<std::size_t>(length);
  JSCValue* target = jsc_value_function_call(call.into, G_TYPE_DOUBLE, static_cast<double>(n), G_TYPE_NONE);
  if (JSCException* thrown = jsc_context_get_exception(call.context)) {
    const std::string text = jsc_exception_get_message(thrown);
    jsc_context_clear_exception(call.context);
    if (target) g_object_unref(target);
    call.fail(text.c_str());
    return false;
  }
  gsize room = 0;
  void* into = target && isBytes(target) ? jsc_value_typed_array_get_data(target, &room) : nullptr;
  if (!into || room < n) {
    if (target) g_object_unref(target);
    call.fail("no room for the host's bytes");
    return false;
  }
  // And the memory behind it: the page keeps room there for the index it
  // builds next, which is as new as the file's own block.
  const std::size_t behind = std::max(n, roomAfter(target));
  askForLargePages(static_cast<std::uint8_t*>(into), behind, offset == 0);
  FaultAhead::reading(static_cast<std::uint8_t*>(into), offset, n, static_cast<std::uint64_t>(st.st_size), behind);
  const bool read = readStretch(fd, offset, static_cast<std::uint8_t*>(into), n);
  if (read && n >= kLetGoFrom) letGo(fd, offset, n);
  g_object_unref(target);
  if (!read) {
    call.fail("the file changed while it was read");
    return false;
  }
  JSCValue* value = jsc_value_new_typed_array(call.context, JSC_TYPED_ARRAY_UINT8, json.size() + 1);
  gsize room2 = 0;
  auto* text = value ? static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(value, &room2)) : nullptr;
  if (text) {
    text[0] = '1';
    if (!json.empty()) std::memcpy(text + 1, json.data(), json.size());
  }
  call.settle(value, true);
  if (value) g_object_unref(value);
  return true;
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
  if (g_strcmp0(webkit_user_message_get_name(reply), qv::host::kRawReplyMessage) == 0) {
    settleRaw(*call, reply);
    g_object_unref(reply);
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

// transport(head, pieces, byteResult, resolve, reject[, raw, into]): head
// and every piece Uint8Arrays (see callBlock), byteResult a boolean; raw, a
// Uint8Array (or null), is sent as it is in a second block, and into, a
// function (or null), asks for a raw reply and gives the array to copy its
// bytes into.
void transport(GPtrArray* args, gpointer pageId) {
  JSCContext* context = jsc_context_get_current();
  if (args->len != 5 && args->len != 7) return jsc_context_throw(context, "transport: five or seven arguments expected");
  auto* head = JSC_VALUE(args->pdata[0]);
  auto* list = JSC_VALUE(args->pdata[1]);
  auto* byteResult = JSC_VALUE(args->pdata[2]);
  auto* resolve = JSC_VALUE(args->pdata[3]);
  auto* reject = JSC_VALUE(args->pdata[4]);
  JSCValue* raw = args->len == 7 && !jsc_value_is_null(JSC_VALUE(args->pdata[5])) ? JSC_VALUE(args->pdata[5]) : nullptr;
  JSCValue* into = args->len == 7 && !jsc_value_is_null(JSC_VALUE(args->pdata[6])) ? JSC_VALUE(args->pdata[6]) : nullptr;
  if (!isBytes(head) || !jsc_value_is_array(list) || !jsc_value_is_boolean(byteResult) ||
      !jsc_value_is_function(resolve) || !jsc_value_is_function(reject) || (raw && !isBytes(raw)) ||
      (into && !jsc_value_is_function(into)))
    return jsc_context_throw(
        context, "transport: (Uint8Array, Uint8Array[], boolean, function, function[, Uint8Array, function]) expected");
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
  if (into) call->into = JSC_VALUE(g_object_ref(into));
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, *static_cast<guint64*>(pageId));
  const bool allowed = page && qv::host::isOwnPage(webkit_web_page_get_uri(page));
  int fds_[2] = {allowed ? callBlock(bytesOf(head), pieces) : -EACCES, -1};
  for (JSCValue* v : held) g_object_unref(v);
  // The raw bytes, copied once from the page's array into their own block.
  const std::span<const std::uint8_t> rawBytes = raw ? bytesOf(raw) : std::span<const std::uint8_t>{};
  if (fds_[0] >= 0 && !rawBytes.empty()) {
    const std::span<const std::uint8_t> only[] = {rawBytes};
    fds_[1] = qv::host::sealedCopy(only);
    if (fds_[1] < 0) {
      ::close(fds_[0]);
      fds_[0] = fds_[1];
    }
  }
  const int fd = fds_[0];
  if (fd == -EACCES) return call->fail("call refused: not from the application's page");
  if (fd < 0) return call->fail(std::strerror(-fd));
  GUnixFDList* fds = g_unix_fd_list_new_from_array(fds_, fds_[1] >= 0 ? 2 : 1);  // takes the descriptors
  GVariant* flags = into ? g_variant_new_uint32(qv::host::kWantsRawReply) : nullptr;
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(qv::host::kCallMessage, flags, fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, onReply, call.release());
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  FaultAhead::abandon();
  if (!qv::host::isOwnPage(webkit_frame_get_uri(frame))) return;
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
