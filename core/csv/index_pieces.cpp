// Running the two stages of the fast scanner over a body (see index_scan.h),
// on one thread or on two.
//
// With two threads, this thread marks the pieces in order (each piece needs
// the state at the end of the one before) into a small ring of slots, and
// both threads take marked pieces and write them. A marked piece knows how
// many fields and rows come before it, so it is written straight into its
// final place: the arrays are sized up front for the most the body could
// hold (address space only; untouched pages cost nothing and are given back
// when the arrays are trimmed), and nothing is copied to join the pieces.
// Two threads are used only where the arrays go into memory an earlier index
// left (see scanPieces): there marking is the larger part and writing is
// shared; into fresh memory the first writes to new pages dominate, and one
// thread does them faster than two.
#include <algorithm>
#include <memory>
#include <new>

#include "csv/index_scan.h"

#if !defined(__EMSCRIPTEN__)
#include <atomic>
#include <system_error>
#include <thread>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#define QV_INDEX_THREADS 1
#else
#define QV_INDEX_THREADS 0
#endif

namespace qv {

static std::size_t pieceBytesOf(const IndexSplit& split) {
  const std::size_t bytes = std::min(split.pieceBytes, PieceMarks::kMaxBytes) & ~std::size_t(63);
  return bytes ? bytes : 64;
}

static bool scanOneThread(IndexBuilder& b, const PieceScanner& scanner, std::size_t pieceBytes) {
  if (!b.begin()) return false;
  std::unique_ptr<PieceMarks> piece(new (std::nothrow) PieceMarks);
  if (!piece) return false;
  ScanCarry carry;
  std::size_t k = b.starts.size(), r = b.rowEnd.size();
  for (std::size_t from = 0; from < b.n; from += pieceBytes) {
    piece->from = from;
    piece->to = std::min(b.n, from + pieceBytes);
    piece->k0 = k;
    piece->r0 = r;
    if (!scanner.mark(b, *piece, carry)) return false;
    k = piece->k1;
    r = piece->r1;
    // Room for the piece and for what the writer may put past it.
    b.starts.setSize(k);
    b.rowFirst.setSize(r + 1);
    b.rowEnd.setSize(r);
    if (!b.starts.ensureSpare(80) || !b.rowFirst.ensureSpare(66) || !b.rowEnd.ensureSpare(66))
      return false;
    scanner.write(*piece, b.starts.data(), b.rowFirst.data(), b.rowEnd.data());
  }
  return b.finish(carry);
}

#if QV_INDEX_THREADS

namespace {

// Pieces in flight between the marking thread and the writers. The helper
// thread holds a share of it and is not joined: once every piece is claimed
// it has nothing left to touch, so the marking thread only waits for the
// pieces the helper took, never for the helper to be scheduled.
class PieceRing {
 public:
  static constexpr std::size_t kSlots = 16;

  PieceRing(const PieceScanner& scanner, IndexBuilder& b, std::size_t pieces)
      : scanner_(scanner), b_(b), pieces_(pieces) {}

  PieceMarks& slotFor(std::size_t piece) { return slots_[piece % kSlots].marks; }
  // Waits until the slot of `piece` is no longer needed, writing meanwhile.
  void awaitSlot(std::size_t piece) {
    std::atomic<bool>& busy = slots_[piece % kSlots].busy;
    for (unsigned idle = 0; busy.load(std::memory_order_acquire);) {
      if (!writeOne()) pause(idle);  // the helper is writing it; it may have lost its core
    }
    busy.store(true, std::memory_order_relaxed);
  }
  void published(std::size_t count) { marked_.store(count, std::memory_order_release); }
  // Writes one marked piece if there is one; false when there was none.
  bool writeOne() {
    std::size_t j = claimed_.load(std::memory_order_relaxed);
    if (j >= marked_.load(std::memory_order_acquire)) return false;
    if (!claimed_.compare_exchange_strong(j, j + 1, std::memory_order_acquire)) return true;
    Slot& slot = slots_[j % kSlots];
    scanner_.writeExact(slot.marks, b_.starts.data(), b_.rowFirst.data(), b_.rowEnd.data());
    slot.busy.store(false, std::memory_order_release);
    written_.fetch_add(1, std::memory_order_release);
    return true;
  }
  // The helper's loop: writes pieces until none is left to claim.
  void help() {
    for (unsigned idle = 0; claimed_.load(std::memory_order_relaxed) < pieces_;) {
      if (writeOne()) {
        idle = 0;
      } else {
        pause(idle);
      }
    }
  }
  // Ends the claiming (the helper then leaves the arrays alone) and waits
  // until every piece claimed so far is written.
  void close() {
    const std::size_t claimed = std::min(claimed_.exchange(kClosed, std::memory_order_acq_rel), pieces_);
    for (unsigned idle = 0; written_.load(std::memory_order_acquire) < claimed;) pause(idle);
  }

 private:
  static constexpr std::size_t kClosed = ~std::size_t(0) / 2;
  struct Slot {
    PieceMarks marks;
    std::atomic<bool> busy{false};
  };
  static void pause(unsigned& idle) {
    if (++idle < 2048) {
#if defined(__x86_64__)
      _mm_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

  const PieceScanner& scanner_;
  IndexBuilder& b_;
  const std::size_t pieces_;
  Slot slots_[kSlots];
  alignas(64) std::atomic<std::size_t> marked_{0};
  alignas(64) std::atomic<std::size_t> claimed_{0};
  alignas(64) std::atomic<std::size_t> written_{0};
};

}  // namespace

static bool scanTwoThreads(IndexBuilder& b, const PieceScanner& scanner, std::size_t pieceBytes,
                           bool& tried) {
  tried = false;
  if (!b.begin(true)) return false;
  const std::size_t pieces = (b.n + pieceBytes - 1) / pieceBytes;
  std::shared_ptr<PieceRing> ring;
  try {
    ring = std::make_shared<PieceRing>(scanner, b, pieces);
    std::thread([ring] { ring->help(); }).detach();
  } catch (const std::exception&) {  // no memory or no thread: one thread does it
    return false;
  }
  tried = true;

  ScanCarry carry;
  std::size_t k = b.starts.size(), r = b.rowEnd.size();
  bool ok = true;
  for (std::size_t i = 0; i < pieces; ++i) {
    ring->awaitSlot(i);
    PieceMarks& piece = ring->slotFor(i);
    piece.from = i * pieceBytes;
    piece.to = std::min(b.n, piece.from + pieceBytes);
    piece.k0 = k;
    piece.r0 = r;
    ok = scanner.mark(b, piece, carry);
    if (!ok) break;
    k = piece.k1;
    r = piece.r1;
    ring->published(i + 1);
    // This thread writes only when the ring is full (awaitSlot): marking is
    // the part that cannot be shared.
  }
  if (ok) {
    while (ring->writeOne()) {
    }
  }
  ring->close();
  if (!ok) return false;
  b.starts.setSize(k);
  b.rowFirst.setSize(r + 1);
  b.rowEnd.setSize(r);
  return b.finish(carry);
}

#endif

bool scanPieces(IndexBuilder& b, const PieceScanner& scanner, const IndexSplit& split) {
  const std::size_t pieceBytes = pieceBytesOf(split);
#if QV_INDEX_THREADS
  // The bound costs address space only where large arrays are mapped; a small
  // body (as in tests) can afford it in memory.
  const bool boundIsCheap = U32Array::mapsLarge(b.n + 96) || b.n < (std::size_t(1) << 20);
  // Into fresh memory one thread is faster: the time goes to the first writes
  // to new pages (a fault and the zeroing of a 2 MB page each), which two
  // threads do not share well; they race for the same large pages, and the
  // helper waits while the marker faults. Measured on 100 MB (2 cores): one
  // thread 21-25 ms, two 21-43 ms with a long tail. So two threads write only
  // into memory an earlier index leaves (a re-index after an edit), taken as
  // room for a field per 16 bytes. Arrays too small to be mapped (below about
  // 1 MB) are in the allocator's hands, and follow the split as asked.
  const bool warm = b.starts.capacity() >= b.n / 16 || !U32Array::mapsLarge(b.n + 96);
  if (b.n >= split.twoThreadsFrom && b.n > pieceBytes && boundIsCheap && warm) {
    bool tried = false;
    if (scanTwoThreads(b, scanner, pieceBytes, tried)) return true;
    // Without room for the bound or without a thread, one thread does it all;
    // out of memory once the threads ran is out of memory.
    if (tried) return false;
    b.starts.clear();  // begun, maybe
    b.rowFirst.clear();
    b.rowEnd.clear();
  }
#endif
  return scanOneThread(b, scanner, pieceBytes);
}

}  // namespace qv
