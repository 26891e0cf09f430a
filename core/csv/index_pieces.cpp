// Running the two stages of the fast scanner over a body (see index_scan.h),
// on one thread or, for a large body, on two.
//
// With two threads the body is cut in two (see HalvesScan): the first thread
// indexes the first part as one thread would, while the second marks the
// rest; once the first part's counts are known both write the rest. A marked
// piece knows how many fields and rows come before it, so it is written
// straight into its final place: the arrays are sized up front for the most
// the body could hold (address space only; untouched pages cost nothing and
// are given back when the arrays are trimmed), and nothing is copied to join
// the pieces. Each thread writes its own stretch of the arrays: two threads
// writing into the same new 2 MB pages slow each other down, while each one
// faulting in its own pages scales.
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

// The most fields of the rows a piece closed, written in order after the
// pieces before it.
static std::uint32_t widestClosed(const PieceScanner& scanner, const IndexBuilder& b, const PieceMarks& piece) {
  return scanner.widestRow(b.rowFirst.data() + piece.r0, piece.r1 - piece.r0);
}

static bool scanOneThread(IndexBuilder& b, const PieceScanner& scanner, std::size_t pieceBytes) {
  if (!b.begin()) return false;
  std::unique_ptr<PieceMarks> piece(new (std::nothrow) PieceMarks);
  if (!piece) return false;
  ScanCarry carry;
  std::size_t k = b.starts.size(), r = b.rowEnd.size();
  std::uint32_t widest = 0;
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
    widest = std::max(widest, widestClosed(scanner, b, *piece));
  }
  return b.finish(carry, widest);
}

#if QV_INDEX_THREADS

namespace {

// One round of waiting for the other thread: spin a little, then let it have
// the core (it may have lost its own).
void pause(unsigned& idle) {
  if (++idle < 2048) {
#if defined(__x86_64__)
    _mm_pause();
#endif
  } else {
    std::this_thread::yield();
  }
}

}  // namespace

// Marks and writes [from, to) piece by piece on this thread, going on from the
// carry and the counts. The arrays have room for the bound, so the writer may
// run past each piece: what it puts there is overwritten by a later piece.
static bool markAndWrite(IndexBuilder& b, const PieceScanner& scanner, PieceMarks& piece,
                         std::size_t pieceBytes, std::size_t from, std::size_t to, ScanCarry& carry,
                         std::size_t& k, std::size_t& r, std::uint32_t& widest) {
  for (; from < to; from += pieceBytes) {
    piece.from = from;
    piece.to = std::min(to, from + pieceBytes);
    piece.k0 = k;
    piece.r0 = r;
    if (!scanner.mark(b, piece, carry)) return false;
    k = piece.k1;
    r = piece.r1;
    scanner.write(piece, b.starts.data(), b.rowFirst.data(), b.rowEnd.data());
    widest = std::max(widest, widestClosed(scanner, b, piece));
  }
  return true;
}

namespace {

// A body cut in two at `mid`. This thread (the first) indexes [0, mid) piece
// by piece as one thread would. Meanwhile the second marks [mid, n) into a
// buffer, guessing the state at mid (outside quotes, a field just started,
// no Shift_JIS lead byte waiting for its second byte) and counting fields and rows from its own start. When the first reaches mid
// it knows the true state and counts there. If the guess holds, the second
// part's marks hold from its first piece; if not (mid fell inside a quoted
// field, say), this thread marks the second part's pieces itself until its
// state at a piece boundary equals the one the second thread had there: from
// that piece on the marks agree, and only the counts move. The rest of the
// pieces are then written by both threads, this one from the front and the
// other from the back, so that each fills its own stretch of the arrays (two
// threads writing into the same new 2 MB pages slow each other down).
//
// The second thread holds a share of this and is never joined: this thread
// waits for it only once it has started, never for it to be scheduled.
class HalvesScan {
 public:
  HalvesScan(const PieceScanner& scanner, const IndexBuilder& b, std::size_t mid, std::size_t pieceBytes)
      : scanner_(scanner),
        second_(ByteView(b.data, b.n), b.dialect),
        mid_(mid),
        pieceBytes_(pieceBytes),
        pieces_((b.n - mid + pieceBytes - 1) / pieceBytes) {}

  // False when out of memory.
  bool allocate() {
    // Large marks go to their own 2 MB pages; new pages cost less that way.
    const std::size_t words = (pieces_ * sizeof(PieceMarks) + 3) / 4;
    if (!marksMemory_.reserve(words)) return false;
    marks_ = reinterpret_cast<PieceMarks*>(marksMemory_.data());
    after_.reset(new (std::nothrow) After[pieces_]);
    claimed_.reset(new (std::nothrow) std::atomic<bool>[pieces_]);
    if (!after_ || !claimed_) return false;
    for (std::size_t i = 0; i < pieces_; ++i) claimed_[i].store(false, std::memory_order_relaxed);
    return true;
  }

  // The second thread.
  void runSecond() {
    int idle = kIdle;
    if (!state_.compare_exchange_strong(idle, kRunning, std::memory_order_acq_rel)) return;
    ScanCarry carry;
    std::size_t k = kBias, r = 0, m = 0;
    for (; m < pieces_ && !stop_.load(std::memory_order_relaxed); ++m) {
      PieceMarks& piece = marks_[m];
      piece.from = mid_ + m * pieceBytes_;
      piece.to = std::min(second_.n, piece.from + pieceBytes_);
      piece.k0 = k;
      piece.r0 = r;
      if (!scanner_.mark(second_, piece, carry)) break;  // out of memory: the first goes on alone
      k = piece.k1;
      r = piece.r1;
      after_[m] = After{carry, second_.contentEndCount()};
      marked_.store(m + 1, std::memory_order_release);
    }
    if (m == pieces_) {
      int verdict;
      for (unsigned spins = 0; (verdict = verdict_.load(std::memory_order_acquire)) == kPending;)
        pause(spins);
      if (verdict == kAgreed) {
        std::uint32_t widest = 0;
        for (std::size_t j = pieces_; j-- > first_;) {
          if (claimed_[j].exchange(true, std::memory_order_acq_rel)) break;
          writeMarked(j, widest);
        }
        secondWidest_ = widest;
      }
    }
    state_.store(kDone, std::memory_order_release);
  }

  // Hands the second thread the arrays, sized for the bound (it writes only
  // after the verdict, which publishes them).
  void setArrays(IndexBuilder& b) {
    starts_ = b.starts.data();
    rowFirst_ = b.rowFirst.data();
    rowEnd_ = b.rowEnd.data();
  }

  // Sends the second thread away before the arrays are set.
  void abandon() { close(); }

  // The first thread: everything but what the second one does. False when
  // out of memory.
  bool runFirst(IndexBuilder& b) {
    const bool ok = first(b);
    close();
    return ok;
  }

 private:
  static constexpr int kIdle = 0, kRunning = 1, kGone = 2, kDone = 3;
  static constexpr int kPending = 0, kAgreed = 1, kDropped = 2;
  // The second thread's counts start here: a field starts at mid.
  static constexpr std::size_t kBias = 1;
  struct After {  // the second thread's state at the end of a piece
    ScanCarry carry;
    std::size_t contentEnds;
  };


  bool first(IndexBuilder& b) {
    std::unique_ptr<PieceMarks> own(new (std::nothrow) PieceMarks);
    if (!own) return false;
    ScanCarry carry;
    std::size_t k = b.starts.size(), r = b.rowEnd.size();
    if (!markAndWrite(b, scanner_, *own, pieceBytes_, 0, mid_, carry, k, r, widest_)) return false;

    // Up to the first piece boundary where the second thread stood where this one does.
    std::size_t j = 0;
    bool agreed = false;
    for (; j < pieces_; ++j) {
      if (j > marked_.load(std::memory_order_acquire)) break;  // it is behind: go on alone
      if ((j == 0 ? ScanCarry{} : after_[j - 1].carry) == carry) {
        agreed = true;
        break;
      }
      const std::size_t from = mid_ + j * pieceBytes_;
      if (!markAndWrite(b, scanner_, *own, pieceBytes_, from, std::min(b.n, from + pieceBytes_), carry, k, r, widest_))
        return false;
    }
    if (!agreed) {
      stopSecond();
      if (!markAndWrite(b, scanner_, *own, pieceBytes_, mid_ + j * pieceBytes_, b.n, carry, k, r, widest_)) return false;
      return settle(b, carry, k, r);
    }

    // The second thread's marks hold from piece j on; its counts are off by
    // a constant.
    first_ = j;
    shiftK_ = k - (j == 0 ? kBias : marks_[j - 1].k1);
    shiftR_ = r - (j == 0 ? 0 : marks_[j - 1].r1);
    verdict_.store(kAgreed, std::memory_order_release);
    std::size_t m = j;
    for (; m < pieces_; ++m) {
      if (claimed_[m].exchange(true, std::memory_order_acq_rel)) break;  // the second thread's from here
      if (!awaitMarked(m)) break;
      writeMarked(m, widest_);
    }
    if (m < pieces_ && marked_.load(std::memory_order_acquire) <= m) {
      // The second thread stopped short (out of memory): this one goes on
      // from the last piece it marked.
      awaitGone();
      if (m > j) {  // pieces j to m - 1 are written, their counts moved
        carry = after_[m - 1].carry;
        k = marks_[m - 1].k1;
        r = marks_[m - 1].r1;
      }
      if (!adoptContentEnds(b, m)) return false;
      sharedEnd_ = m;
      if (!markAndWrite(b, scanner_, *own, pieceBytes_, mid_ + m * pieceBytes_, b.n, carry, k, r, widest_)) return false;
      return settle(b, carry, k, r);
    }
    awaitGone();  // its writes are done
    if (!adoptContentEnds(b, pieces_)) return false;
    sharedEnd_ = pieces_;
    return settle(b, after_[pieces_ - 1].carry, marks_[pieces_ - 1].k1, marks_[pieces_ - 1].r1);
  }

  // Appends the exceptions the second thread found in pieces [first_, end).
  bool adoptContentEnds(IndexBuilder& b, std::size_t end) {
    if (end == first_) return true;
    const std::size_t from = first_ == 0 ? 0 : after_[first_ - 1].contentEnds;
    return b.appendContentEnds(second_, from, after_[end - 1].contentEnds, static_cast<std::uint32_t>(shiftK_));
  }

  bool settle(IndexBuilder& b, const ScanCarry& carry, std::size_t k, std::size_t r) {
    b.starts.setSize(k);
    b.rowFirst.setSize(r + 1);
    b.rowEnd.setSize(r);
    // The rows the pieces written by both threads closed first: each began
    // in an earlier piece, perhaps written by the other thread.
    std::uint32_t widest = std::max(widest_, secondWidest_);
    for (std::size_t m = first_; m < sharedEnd_; ++m) {
      const PieceMarks& piece = marks_[m];
      if (piece.r1 > piece.r0) widest = std::max(widest, rowFirst_[piece.r0 + 1] - rowFirst_[piece.r0]);
    }
    return b.finish(carry, widest);
  }

  // Writes a marked piece of the second part at its final place, and counts
  // the fields of the rows that begin and end in it. Only the thread that
  // claimed it touches it; nothing is written past its slots.
  void writeMarked(std::size_t m, std::uint32_t& widest) {
    PieceMarks& piece = marks_[m];
    piece.k0 += shiftK_;
    piece.k1 += shiftK_;
    piece.r0 += shiftR_;
    piece.r1 += shiftR_;
    scanner_.writeExact(piece, starts_, rowFirst_, rowEnd_);
    if (piece.r1 > piece.r0 + 1)
      widest = std::max(widest, scanner_.widestRow(rowFirst_ + piece.r0 + 1, piece.r1 - piece.r0 - 1));
  }

  // Waits until piece m is marked; false when the second thread stopped first.
  bool awaitMarked(std::size_t m) {
    for (unsigned spins = 0; marked_.load(std::memory_order_acquire) <= m; pause(spins)) {
      int idle = kIdle;
      if (state_.compare_exchange_strong(idle, kGone, std::memory_order_acq_rel)) return false;  // never ran
      if (idle != kRunning) return marked_.load(std::memory_order_acquire) > m;
    }
    return true;
  }

  void stopSecond() {
    int expected = kPending;
    verdict_.compare_exchange_strong(expected, kDropped, std::memory_order_acq_rel);
    stop_.store(true, std::memory_order_relaxed);
  }

  // Waits until the second thread leaves the body and the arrays alone.
  void awaitGone() {
    int idle = kIdle;
    if (state_.compare_exchange_strong(idle, kGone, std::memory_order_acq_rel)) return;
    for (unsigned spins = 0; state_.load(std::memory_order_acquire) == kRunning;) pause(spins);
  }

  void close() {
    stopSecond();
    awaitGone();
  }

  const PieceScanner& scanner_;
  IndexBuilder second_;  // the second thread's: its exceptions go to its own table
  const std::size_t mid_, pieceBytes_, pieces_;
  // Set before the verdict is published.
  std::uint32_t* starts_ = nullptr;
  std::uint32_t* rowFirst_ = nullptr;
  std::uint32_t* rowEnd_ = nullptr;
  U32Array marksMemory_;
  PieceMarks* marks_ = nullptr;
  std::unique_ptr<After[]> after_;
  std::unique_ptr<std::atomic<bool>[]> claimed_;
  // Set before the verdict is published.
  std::size_t first_ = 0, shiftK_ = 0, shiftR_ = 0;
  // The pieces [first_, sharedEnd_) went through writeMarked.
  std::size_t sharedEnd_ = 0;
  // The most fields of the rows each thread counted; the second's is set
  // before it is done.
  std::uint32_t widest_ = 0, secondWidest_ = 0;
  alignas(64) std::atomic<std::size_t> marked_{0};
  alignas(64) std::atomic<int> state_{kIdle};
  std::atomic<int> verdict_{kPending};
  std::atomic<bool> stop_{false};
};

}  // namespace

static bool scanHalves(IndexBuilder& b, const PieceScanner& scanner, std::size_t pieceBytes,
                       std::size_t mid, bool& tried) {
  tried = false;
  std::shared_ptr<HalvesScan> scan;
  try {
    scan = std::make_shared<HalvesScan>(scanner, b, mid, pieceBytes);
    if (!scan->allocate()) return false;
    std::thread([scan] { scan->runSecond(); }).detach();
  } catch (const std::exception&) {  // no memory or no thread: one thread does it
    return false;
  }
  // The second thread is on its way meanwhile (waking a core takes a while),
  // and the arrays' first pages are faulted in.
  if (!b.begin(true)) {
    scan->abandon();
    return false;
  }
  scan->setArrays(b);
  tried = true;
  return scan->runFirst(b);
}

#endif

bool scanPieces(IndexBuilder& b, const PieceScanner& scanner, const IndexSplit& split) {
  const std::size_t pieceBytes = pieceBytesOf(split);
#if QV_INDEX_THREADS
  // The bound costs address space only where large arrays are mapped; a small
  // body (as in tests) can afford it in memory.
  const bool boundIsCheap = U32Array::mapsLarge(b.n + 96) || b.n < (std::size_t(1) << 20);
  if (b.n >= split.twoThreadsFrom && b.n > pieceBytes && boundIsCheap) {
    // Measured on 100 MB (2 cores): one thread 20-25 ms into fresh memory,
    // two 12.5-14 ms; into the memory of an earlier index one thread 20 ms,
    // one marking and two writing through a ring of pieces the same, two
    // 10-11 ms. Cut at the middle: into fresh memory a cut between two
    // fifths and a half does as well, into used memory the middle is best.
    const std::size_t mid = split.halvesAt ? split.halvesAt & ~std::size_t(63)
                                           : std::max(pieceBytes, b.n / 2 / pieceBytes * pieceBytes);
    bool tried = false;
    const bool done = mid < b.n && scanHalves(b, scanner, pieceBytes, mid, tried);
    if (done) return true;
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
