#pragma once
// A growable array of 32-bit offsets for the index. Unlike std::vector it
// reports a failed allocation instead of throwing (WebAssembly builds have no
// exception handling, and a file can be large enough to exhaust memory), and
// it does not zero what it is about to overwrite.
//
// On Linux a large array is mapped by itself, on a 2 MB boundary, and asks for
// 2 MB pages: it is written once from end to end right after it is made, and
// with 4 KB pages the page faults cost more than the indexing (measured: 52 MB
// written in 165 ms with small pages, 6 ms with large ones). Its mapping may
// reserve more address space than it uses (only written pages take memory);
// trimming gives back the memory past the size and keeps the address space,
// so that an array built again in the same memory neither moves nor copies.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define QV_MAPPED_ARRAYS 1
#else
#define QV_MAPPED_ARRAYS 0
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
  ~U32Array() { release(); }

  void swap(U32Array& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
    std::swap(reserved_, other.reserved_);
  }

  // Whether arrays this large are mapped by themselves, so that room asked for
  // and never written costs no memory.
  static bool mapsLarge(std::size_t elements) {
#if QV_MAPPED_ARRAYS
    return elements * sizeof(std::uint32_t) >= kMapFrom;
#else
    (void)elements;
    return false;
#endif
  }

  // Makes room for at least `wanted` elements; false when memory ran out (the
  // array is then unchanged).
  bool reserve(std::size_t wanted) {
    if (wanted <= capacity_) return true;
#if QV_MAPPED_ARRAYS
    // A mapped array stays mapped, also when it was trimmed below kMapFrom.
    if (mapped_ || wanted * sizeof(std::uint32_t) >= kMapFrom) return remap(wanted);
#endif
    void* grown = std::realloc(data_, wanted * sizeof(std::uint32_t));
    if (!grown) return false;
    data_ = static_cast<std::uint32_t*>(grown);
    capacity_ = wanted;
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
      release();
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
#if QV_MAPPED_ARRAYS
    if (mapped_) {
      const std::size_t bytes = pageRound(size_ * sizeof(std::uint32_t));
      if (bytes < reserved_ &&
          madvise(reinterpret_cast<char*>(data_) + bytes, reserved_ - bytes, MADV_DONTNEED) == 0)
        capacity_ = bytes / sizeof(std::uint32_t);
      return;
    }
#endif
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
  // Empties the array and keeps its memory, to be written again.
  void clear() { size_ = 0; }

 private:
  void release() {
#if QV_MAPPED_ARRAYS
    if (mapped_) {
      munmap(data_, reserved_);
      mapped_ = false;
      reserved_ = 0;
      return;
    }
#endif
    std::free(data_);
  }

#if QV_MAPPED_ARRAYS
  static constexpr std::size_t kMapFrom = std::size_t(4) << 20;
  static std::size_t pageRound(std::size_t bytes) { return (bytes + 4095) & ~std::size_t(4095); }

  // A fresh mapping that starts on a 2 MB boundary, so that all of it can be
  // given large pages. Only the pages written take memory (an array may be
  // sized for the most it could hold), hence no reservation up front.
  static void* mapAligned(std::size_t bytes) {
    constexpr std::size_t kLarge = std::size_t(2) << 20;
    void* got = mmap(nullptr, bytes + kLarge, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(got);
    const std::uintptr_t aligned = (at + kLarge - 1) & ~std::uintptr_t(kLarge - 1);
    if (aligned > at) munmap(got, aligned - at);
    const std::uintptr_t tail = aligned + bytes, end = at + bytes + kLarge;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    return reinterpret_cast<void*>(aligned);
  }

  bool remap(std::size_t wanted) {
    const std::size_t bytes = pageRound(wanted * sizeof(std::uint32_t));
    void* block;
    if (mapped_ && bytes <= reserved_) {
      capacity_ = reserved_ / sizeof(std::uint32_t);  // the address space is there already
      return true;
    }
    if (mapped_) {
      block = mremap(data_, reserved_, bytes, MREMAP_MAYMOVE);
      if (block == MAP_FAILED) return false;
    } else {
      block = mapAligned(bytes);
      if (!block) return false;
      if (size_) std::memcpy(block, data_, size_ * sizeof(std::uint32_t));
      std::free(data_);
    }
#if defined(MADV_HUGEPAGE)
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    data_ = static_cast<std::uint32_t*>(block);
    capacity_ = bytes / sizeof(std::uint32_t);
    reserved_ = bytes;
    mapped_ = true;
    return true;
  }
#endif

  std::uint32_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
  std::size_t reserved_ = 0;  // bytes of the mapping
};

}  // namespace qv
