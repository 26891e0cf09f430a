#pragma once
// A growable array of 32-bit offsets for the index. Unlike std::vector it
// reports a failed allocation instead of throwing (WebAssembly builds have no
// exception handling, and a file can be large enough to exhaust memory), and
// it does not zero what it is about to overwrite.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace qv {

class U32Array {
 public:
  U32Array() = default;
  U32Array(const U32Array& other) { *this = other; }
  U32Array(U32Array&& other) noexcept { swap(other); }
  U32Array& operator=(const U32Array& other) {
    if (this == &other) return *this;
    U32Array copy;
    if (other.size_ && !copy.reserve(other.size_)) std::abort();
    if (other.size_) std::memcpy(copy.data_, other.data_, other.size_ * sizeof(std::uint32_t));
    copy.size_ = other.size_;
    swap(copy);
    return *this;
  }
  U32Array& operator=(U32Array&& other) noexcept {
    U32Array gone(std::move(other));
    swap(gone);
    return *this;
  }
  ~U32Array() { std::free(data_); }

  void swap(U32Array& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // Makes room for at least `wanted` elements; false when memory ran out (the
  // array is then unchanged).
  bool reserve(std::size_t wanted) {
    if (wanted <= capacity_) return true;
    void* grown = std::realloc(data_, wanted * sizeof(std::uint32_t));
    if (!grown) return false;
    data_ = static_cast<std::uint32_t*>(grown);
    capacity_ = wanted;
    adviseHugePages();
    return true;
  }
  // Makes room for `more` elements past the current size, growing by half.
  bool ensureSpare(std::size_t more) {
    if (size_ + more <= capacity_) return true;
    std::size_t next = capacity_ + capacity_ / 2 + 1024;
    if (next < size_ + more) next = size_ + more;
    return reserve(next) || reserve(size_ + more);
  }
  void shrinkToFit() {
    if (size_ == capacity_) return;
    if (size_ == 0) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    if (void* less = std::realloc(data_, size_ * sizeof(std::uint32_t))) {
      data_ = static_cast<std::uint32_t*>(less);
      capacity_ = size_;
    }
  }

  // Callers make room first (ensureSpare); these never allocate.
  void push(std::uint32_t v) { data_[size_++] = v; }
  void pop() { --size_; }
  std::uint32_t* data() { return data_; }
  const std::uint32_t* data() const { return data_; }
  std::uint32_t& operator[](std::size_t i) { return data_[i]; }
  std::uint32_t operator[](std::size_t i) const { return data_[i]; }
  std::uint32_t back() const { return data_[size_ - 1]; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  // Lets the fast scanner write through a raw pointer and then settle the size.
  void setSize(std::size_t size) { size_ = size; }

 private:
  // A large index array is written once from end to end: with 2 MB pages the
  // kernel takes one fault where it would take 512.
  void adviseHugePages() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(data_) + huge - 1) & ~(huge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data_ + capacity_)) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
  }

  std::uint32_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qv
