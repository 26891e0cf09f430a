#pragma once
// An immutable block of bytes owned by a document. It can take over a block
// that was allocated with malloc and filled elsewhere (the page copies a file
// straight into WebAssembly memory that way, once), and it leaves new memory
// uninitialised until it is written.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

#include "bytes.h"

namespace qv {

// Frees what the buffer owns; leaves alone what it only refers to.
struct FreeIfOwned {
  bool owned = true;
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
    auto* data = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    return data ? ByteBuffer(data, size) : ByteBuffer();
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

  ByteView view() const { return ByteView(data_.get(), size_); }
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }

 private:
  ByteBuffer(std::uint8_t* data, std::size_t size, bool owned = true)
      : data_(data, FreeIfOwned{owned}), size_(size) {}
  std::unique_ptr<std::uint8_t, FreeIfOwned> data_;
  std::size_t size_ = 0;
};

using SharedBytes = std::shared_ptr<const ByteBuffer>;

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
