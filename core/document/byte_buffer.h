#pragma once
// An immutable block of bytes owned by a document. It can take over a block
// that was allocated with malloc and filled elsewhere (the page copies a file
// straight into WebAssembly memory that way, once), and it leaves new memory
// uninitialised until it is written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

#include "bytes.h"

namespace qv {

// Frees what the buffer owns; leaves alone what it only refers to.
struct FreeIfOwned {
  mutable bool owned = true;  // given up when another buffer takes the memory over
  void operator()(std::uint8_t* p) const {
    if (owned) std::free(p);
  }
};

class ByteBuffer {
 public:
  ByteBuffer() = default;

  // Takes over `size` bytes at `data`, allocated with malloc (null when size is 0).
  static ByteBuffer adopt(std::uint8_t* data, std::size_t size) { return ByteBuffer(data, size); }
  // Room for `size` bytes, not initialised; empty (with size 0) when memory ran out.
  static ByteBuffer allocate(std::size_t size) {
    auto* data = static_cast<std::uint8_t*>(allocateRaw(size));
    if (!data) return ByteBuffer();
    return ByteBuffer(data, size);
  }
  // Refers to bytes that someone else owns and that outlive the buffer.
  static ByteBuffer unowned(const std::uint8_t* data, std::size_t size) {
    return ByteBuffer(const_cast<std::uint8_t*>(data), size, false);
  }
  static ByteBuffer copyOf(ByteView bytes) {
    ByteBuffer out = allocate(bytes.size());
    if (!bytes.empty() && out.size()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  // The memory of `from`, which nobody may read through `from` any longer,
  // as a buffer of `size` bytes whose contents the caller then rewrites in
  // place: grown with realloc when larger (in place when the block has room,
  // else moved). `from` no longer frees it. Empty, with `from` unchanged,
  // when `from` does not own its memory or memory ran out.
  static ByteBuffer takeResized(const ByteBuffer& from, std::size_t size) {
    if (!from.data_ || !from.data_.get_deleter().owned) return ByteBuffer();
    std::uint8_t* data = from.data_.get();
    if (size > from.size_) {
      data = static_cast<std::uint8_t*>(std::realloc(data, size));
      if (!data) return ByteBuffer();
    }
    from.data_.get_deleter().owned = false;
    return ByteBuffer(data, size);
  }

  ByteView view() const { return ByteView(data_.get(), size_); }
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }

 private:
  // A new buffer for a whole file is written once from end to end: with 2 MB
  // pages the kernel takes one fault where it would take 512 (on the virtual
  // machines here a fault costs as much as copying some 60 KB). A large
  // buffer is therefore aligned to 2 MB and rounded up to whole 2 MB pages,
  // so that no part of it falls back to small pages (with plain malloc both
  // ends did: up to 4 MB, about a thousand faults, per buffer). The rounding
  // is address space that nothing writes.
  static void* allocateRaw(std::size_t size) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge = std::size_t(2) << 20;
    if (size >= 2 * huge && size <= SIZE_MAX / 4) {
      const std::size_t rounded = (size + huge - 1) & ~(huge - 1);
      void* data = nullptr;
      if (posix_memalign(&data, huge, rounded) != 0) return nullptr;
      madvise(data, rounded, MADV_HUGEPAGE);
      return data;
    }
#endif
    return std::malloc(size ? size : 1);
  }

  ByteBuffer(std::uint8_t* data, std::size_t size, bool owned = true)
      : data_(data, FreeIfOwned{owned}), size_(size) {}
  std::unique_ptr<std::uint8_t, FreeIfOwned> data_;
  std::size_t size_ = 0;
};

using SharedBytes = std::shared_ptr<const ByteBuffer>;

// Bytes an edit keeps: a vector of its own, or a stretch of a shared buffer
// that it keeps alive. A sort replaces nearly the whole file, and its op refers
// to the buffers from before and after it rather than holding copies of both.
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(Bytes own) : own_(std::move(own)) {}
  HeldBytes(std::initializer_list<std::uint8_t> bytes) : own_(bytes) {}
  // `size` bytes of `buffer` from `from` (which must lie inside it).
  HeldBytes(SharedBytes buffer, std::size_t from, std::size_t size)
      : buffer_(std::move(buffer)), from_(from), size_(size) {}

  ByteView view() const { return buffer_ ? buffer_->view().subspan(from_, size_) : ByteView(own_); }
  const std::uint8_t* data() const { return view().data(); }
  std::size_t size() const { return buffer_ ? size_ : own_.size(); }
  bool empty() const { return size() == 0; }
  ByteView::iterator begin() const { return view().begin(); }
  ByteView::iterator end() const { return view().end(); }
  // The buffer these bytes are a stretch of (null when they are a vector of
  // their own), and where in it they begin.
  const SharedBytes& buffer() const { return buffer_; }
  std::size_t offset() const { return from_; }

 private:
  Bytes own_;
  SharedBytes buffer_;
  std::size_t from_ = 0, size_ = 0;
};

// The parts joined, in order, into one new buffer.
inline Bytes concatBytes(std::initializer_list<ByteView> parts) {
  std::size_t total = 0;
  for (ByteView p : parts) total += p.size();
  Bytes out;
  out.reserve(total);
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace qv
