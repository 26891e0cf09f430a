// The compact index: building it (the parts every scanner shares) and reading
// spans back out of it.
#include "csv/csv_index.h"

#include <algorithm>
#include <new>

#include "csv/index_scan.h"
#include "encoding/decode.h"

namespace qv {

std::string_view eolName(Eol eol) {
  switch (eol) {
    case Eol::Lf: return "lf";
    case Eol::Cr: return "cr";
    case Eol::Crlf: return "crlf";
    case Eol::None: break;
  }
  return "none";
}

// ---- Reading ----

std::optional<CellSpan> CsvIndex::span(std::size_t row, std::size_t col) const {
  if (row >= rows()) return std::nullopt;
  const std::size_t first = rowFirst_[row], next = rowFirst_[row + 1];
  if (col >= next - first) return std::nullopt;
  const std::size_t f = first + col;
  const std::uint32_t s = starts_[f];
  const std::uint32_t e = f + 1 < next ? starts_[f + 1] - 1 : rowEnd_[row];
  if (s >= body_.size() || body_[s] != '"') return CellSpan{s, e, false, s, e};
  std::uint32_t cEnd = e - 1;
  if (!contentEnds_.empty()) {
    const auto it = std::lower_bound(
        contentEnds_.begin(), contentEnds_.end(), f,
        [](const ContentEnd& x, std::size_t field) { return x.field < field; });
    if (it != contentEnds_.end() && it->field == f) cEnd = it->cEnd;
  }
  return CellSpan{s, e, true, s + 1, cEnd};
}

std::uint32_t CsvIndex::rowStart(std::size_t row) const {
  if (row >= rows()) return static_cast<std::uint32_t>(body_.size());
  return starts_[rowFirst_[row]];
}

QuoteFaults CsvIndex::quoteFaults() const {
  QuoteFaults faults;
  if (contentEnds_.empty()) return faults;
  auto cellOf = [&](std::size_t field) {
    const U32Array& f = rowFirst_;
    // The last row whose first field is at or before `field`.
    std::size_t lo = 0, hi = rows();
    while (hi - lo > 1) {
      const std::size_t mid = lo + (hi - lo) / 2;
      (f[mid] <= field ? lo : hi) = mid;
    }
    return CellAt{lo, field - f[lo]};
  };
  // Only an unclosed quote takes its content to the end of the data; it is
  // the last field, so the last entry.
  const bool unclosed = contentEnds_.back().cEnd == body_.size();
  if (unclosed) faults.unclosed = cellOf(contentEnds_.back().field);
  faults.strayCount = contentEnds_.size() - (unclosed ? 1 : 0);
  if (faults.strayCount > 0) faults.firstStray = cellOf(contentEnds_.front().field);
  return faults;
}

std::size_t CsvIndex::memoryBytes() const {
  return (starts_.capacity() + rowFirst_.capacity() + rowEnd_.capacity()) * sizeof(std::uint32_t) +
         contentEnds_.capacity() * sizeof(ContentEnd);
}

std::size_t CsvIndex::rowMemoryBytes() const {
  return (rowFirst_.capacity() + rowEnd_.capacity()) * sizeof(std::uint32_t);
}

static bool sameArray(const U32Array& a, const U32Array& b) {
  return a.size() == b.size() &&
         (a.size() == 0 || std::equal(a.data(), a.data() + a.size(), b.data()));
}

bool CsvIndex::operator==(const CsvIndex& o) const {
  return body_.data() == o.body_.data() && body_.size() == o.body_.size() &&
         sameArray(starts_, o.starts_) && sameArray(rowFirst_, o.rowFirst_) &&
         sameArray(rowEnd_, o.rowEnd_) && contentEnds_ == o.contentEnds_ && cols_ == o.cols_ &&
         eol_ == o.eol_ && delim_ == o.delim_ && shiftJis_ == o.shiftJis_;
}

void CsvIndex::clear() {
  body_ = ByteView();
  starts_.clear();
  rowFirst_.clear();
  rowEnd_.clear();
  contentEnds_.clear();
  cols_ = 0;
  eol_ = Eol::None;
  delim_ = ',';
  shiftJis_ = false;
}

bool CsvIndex::updateRows(ByteView body, const std::vector<RowResize>& changed) {
  const std::size_t oldLen = body_.size();
  // First, with nothing changed yet: where each replaced row lies now, and
  // its fields there, all checked.
  std::vector<std::uint32_t> newStarts, newRowEnds;
  std::vector<ContentEnd> newEnds;
  std::vector<std::size_t> endsFrom;  // per change, where its entries begin in newEnds
  std::int64_t shift = 0;
  Eol firstEol = eol_;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const auto [r, delta] = changed[i];
    if (r >= rows() || (i > 0 && r <= changed[i - 1].row)) return false;
    const bool last = r + 1 == rows();
    const std::int64_t from = std::int64_t(rowStart(r)) + shift;
    const std::int64_t to = std::int64_t(last ? oldLen : rowStart(r + 1)) + shift + delta;
    if (from < 0 || to < from || to > std::int64_t(body.size()) || (last && to != std::int64_t(body.size())))
      return false;
    // A CR just before the row with an LF as its first byte would join them.
    if (from > 0 && from < to && body[from - 1] == '\r' && body[from] == '\n') return false;
    const ByteView piece = body.subspan(std::size_t(from), std::size_t(to - from));
    const std::optional<CsvIndex> local = tryIndexCsv(piece, dialect());
    if (!local || local->rows() != 1 || local->fieldCount(0) != fieldCount(r)) return false;
    // Closed by exactly one line break (the last row may have none).
    const std::size_t e = local->rowEnd_[0], rest = piece.size() - e;
    const bool oneBreak = (rest == 1 && (piece[e] == '\n' || piece[e] == '\r')) ||
                          (rest == 2 && piece[e] == '\r' && piece[e + 1] == '\n');
    if (!(oneBreak || (rest == 0 && last))) return false;
    if (rest == 1 && piece[e] == '\r' && std::size_t(to) < body.size() && body[std::size_t(to)] == '\n') return false;
    for (std::size_t f = 0; f < local->totalFields(); ++f) newStarts.push_back(local->starts_[f] + std::uint32_t(from));
    newRowEnds.push_back(std::uint32_t(e + std::size_t(from)));
    endsFrom.push_back(newEnds.size());
    for (const ContentEnd& ce : local->contentEnds_)
      newEnds.push_back({std::uint32_t(rowFirst_[r] + ce.field), ce.cEnd + std::uint32_t(from)});
    if (r == 0 && local->eol_ != Eol::None) firstEol = local->eol_;
    shift += delta;
  }
  if (std::int64_t(oldLen) + shift != std::int64_t(body.size())) return false;
  endsFrom.push_back(newEnds.size());

  // The side table: entries of replaced rows give way to their new ones,
  // the others move with the growth before them.
  std::vector<ContentEnd> ends;
  ends.reserve(contentEnds_.size() + newEnds.size());
  std::size_t ci = 0;
  shift = 0;
  const auto passChange = [&] {
    ends.insert(ends.end(), newEnds.begin() + std::ptrdiff_t(endsFrom[ci]), newEnds.begin() + std::ptrdiff_t(endsFrom[ci + 1]));
    shift += changed[ci++].delta;
  };
  for (const ContentEnd& ce : contentEnds_) {
    while (ci < changed.size() && rowFirst_[changed[ci].row + 1] <= ce.field) passChange();
    if (ci < changed.size() && rowFirst_[changed[ci].row] <= ce.field) continue;
    ends.push_back({ce.field, std::uint32_t(std::int64_t(ce.cEnd) + shift)});
  }
  while (ci < changed.size()) passChange();

  // Then the offsets, in place: a stretch of unchanged rows moves as one.
  const auto move = [](U32Array& a, std::size_t from, std::size_t to, std::int64_t by) {
    const auto d = static_cast<std::uint32_t>(by);  // wraps as a difference
    for (std::size_t i = from; i < to; ++i) a[i] += d;
  };
  shift = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::size_t r = changed[i].row;
    const std::size_t first = rowFirst_[r], next = rowFirst_[r + 1];
    std::copy(newStarts.begin() + std::ptrdiff_t(k), newStarts.begin() + std::ptrdiff_t(k + (next - first)),
              starts_.data() + first);
    k += next - first;
    rowEnd_[r] = newRowEnds[i];
    shift += changed[i].delta;
    const std::size_t until = i + 1 < changed.size() ? changed[i + 1].row : rows();
    if (shift != 0) {
      move(starts_, next, rowFirst_[until], shift);
      move(rowEnd_, r + 1, until, shift);
    }
  }
  contentEnds_ = std::move(ends);
  eol_ = firstEol;
  body_ = body;
  return true;
}

// ---- Building ----

IndexBuilder::IndexBuilder(ByteView body, Dialect d, CsvIndex* recycle)
    : data(body.data()),
      n(body.size()),
      delim(d.delim),
      dialect(d),
      starts(index_.starts_),
      rowFirst(index_.rowFirst_),
      rowEnd(index_.rowEnd_) {
  if (recycle) {
    index_ = std::move(*recycle);
    index_.clear();
  }
  index_.body_ = body;
  index_.delim_ = d.delim;
  index_.shiftJis_ = d.shiftJis;
  if (d.pairs()) {
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
      if (shiftJisPairReads(static_cast<std::uint8_t>(lead), d.delim)) pairsWith[lead >> 6] |= 1ull << (lead & 63);
  }
}

IndexSize estimateIndexSize(ByteView body, std::uint8_t delim) {
  constexpr std::size_t kWindow = std::size_t(256) << 10;
  const std::size_t n = body.size();
  std::size_t delims = 0, lfs = 0, crs = 0, sampled = 0;
  const auto count = [&](std::size_t from, std::size_t length) {
    // Plain counts, which the compiler turns into vector code.
    std::size_t d = 0, lf = 0, cr = 0;
    for (std::size_t i = from; i < from + length; ++i) {
      const std::uint8_t c = body[i];
      d += c == delim;
      lf += c == '\n';
      cr += c == '\r';
    }
    delims += d;
    lfs += lf;
    crs += cr;
    sampled += length;
  };
  if (n <= 3 * kWindow) {
    count(0, n);
  } else {
    count(0, kWindow);
    count(n / 2 - kWindow / 2, kWindow);
    count(n - kWindow, kWindow);
  }
  const std::size_t breaks = lfs > 0 ? lfs : crs;  // LF and CR LF, or CR alone
  const auto scaled = [&](std::size_t x) {
    const double v = static_cast<double>(x) * (static_cast<double>(n) / static_cast<double>(sampled ? sampled : 1));
    return std::min<std::size_t>(static_cast<std::size_t>(v * 1.0625) + 1024, n + 96);
  };
  return IndexSize{scaled(delims + breaks), scaled(breaks)};
}

bool IndexBuilder::begin(bool bounded) {
  // The bound: every byte can end a field and a row, and the writing stage
  // may run 80 slots past the end.
  const std::size_t bound = n + 96;
  // The bound costs address space only where large arrays are mapped; where
  // even that is refused (strict overcommit), an estimate from a sample of
  // the body will do: it saves most of the regrowing (and, in WebAssembly,
  // its copies of the arrays).
  const bool mayGuess = !bounded;
  if (U32Array::mapsLarge(bound)) bounded = true;
  const auto reserve = [&](std::size_t startsRoom, std::size_t rowsRoom) {
    return starts.reserve(startsRoom) && rowFirst.reserve(rowsRoom) && rowEnd.reserve(rowsRoom);
  };
  bool ok = bounded && reserve(bound, bound);
  if (!ok && mayGuess) {
    const IndexSize estimate = estimateIndexSize(ByteView(data, n), delim);
    ok = reserve(estimate.fields + 64, estimate.rows + 64);
    if (!ok) {
      // Too much at once (delimiters inside quotes count too): what did
      // fit is given back, and a modest start grows as it must.
      starts.shrinkToFit();
      rowFirst.shrinkToFit();
      rowEnd.shrinkToFit();
      ok = reserve(n / 8 + 64, n / 96 + 64);
    }
  }
  if (!ok) return false;
  rowFirst.push(0);
  if (n > 0) starts.push(0);
  return true;
}

bool IndexBuilder::noteContentEnd(std::size_t field, std::uint32_t cEnd) {
  try {
    index_.contentEnds_.push_back({static_cast<std::uint32_t>(field), cEnd});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool IndexBuilder::appendContentEnds(const IndexBuilder& other, std::size_t from, std::size_t to,
                                     std::uint32_t fieldShift) {
  try {
    index_.contentEnds_.reserve(index_.contentEnds_.size() + (to - from));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = from; i < to; ++i) {
    const CsvIndex::ContentEnd& e = other.index_.contentEnds_[i];
    index_.contentEnds_.push_back({static_cast<std::uint32_t>(e.field + fieldShift), e.cEnd});
  }
  return true;
}

IndexBuilder::Marks IndexBuilder::scalarMarks(std::size_t from, std::size_t to, ScanCarry& carry,
                                              std::size_t k) {
  return dialect.pairs() ? marksOf<true>(from, to, carry, k) : marksOf<false>(from, to, carry, k);
}

template <bool Pairs>
IndexBuilder::Marks IndexBuilder::marksOf(std::size_t from, std::size_t to, ScanCarry& carry, std::size_t k) {
  enum class Mode { FieldStart, AfterCr, Unquoted, Quoted, AfterQuote };
  Mode mode = carry.inside      ? Mode::Quoted
              : carry.prevClose ? Mode::AfterQuote
              : carry.prevS     ? (carry.prevCR ? Mode::AfterCr : Mode::FieldStart)
                                : Mode::Unquoted;
  // A Shift_JIS lead byte of an unquoted field waiting for its second byte.
  std::uint8_t lead = Pairs ? static_cast<std::uint8_t>(carry.lead) : 0;
  std::uint32_t closePos = static_cast<std::uint32_t>(from) - 1;
  std::uint64_t ev = 0, br = 0;
  // A field starts behind byte p.
  const auto startBehind = [&](std::size_t p) {
    ev |= 1ull << (p - from);
    ++k;
  };

  // A delimiter or line break ends the field; the next one starts behind it.
  const auto endField = [&](std::size_t p, std::uint8_t c) {
    if (c == delim) {
      startBehind(p);
      mode = Mode::FieldStart;
      return;
    }
    // For CR LF the row ends at the CR and the LF starts the next field.
    const bool crlf = c == '\r' && p + 1 < n && data[p + 1] == '\n';
    br |= 1ull << (p - from);
    if (!crlf) startBehind(p);
    mode = crlf ? Mode::AfterCr : Mode::FieldStart;
  };
  const auto ends = [&](std::uint8_t c) { return c == delim || c == '\r' || c == '\n'; };

  for (std::size_t p = from; p < to; ++p) {
    const std::uint8_t c = data[p];
    switch (mode) {
      case Mode::AfterCr:
        mode = Mode::FieldStart;
        if (c == '\n') {  // the LF of a CR LF that ended the row
          startBehind(p);
          break;
        }
        [[fallthrough]];
      case Mode::FieldStart:
        if (c == '"') {
          mode = Mode::Quoted;
          break;
        }
        mode = Mode::Unquoted;
        [[fallthrough]];
      case Mode::Unquoted:
        if constexpr (Pairs) {
          if (lead != 0) {
            // c belongs to the lead's character, or is read again on its own:
            // either way it is no lead itself.
            const bool second = c == delim && (pairsWith[lead >> 6] >> (lead & 63) & 1);
            lead = 0;
            if (second) break;
          } else if (isShiftJisLead(c)) {
            lead = c;
            break;
          }
        }
        if (ends(c)) endField(p, c);
        break;
      case Mode::Quoted:
        if (c == '"') {
          mode = Mode::AfterQuote;
          closePos = static_cast<std::uint32_t>(p);
        }
        break;
      case Mode::AfterQuote:
        if (c == '"') {
          mode = Mode::Quoted;  // an escaped quote
        } else if (ends(c)) {
          endField(p, c);
        } else {
          // Bytes after the closing quote: part of the field, not of its content.
          if (!noteContentEnd(k - 1, closePos)) outOfMemory_ = true;
          mode = Mode::Unquoted;
          if constexpr (Pairs) lead = isShiftJisLead(c) ? c : 0;
        }
        break;
    }
  }

  carry = ScanCarry{};
  carry.prevS = 0;
  switch (mode) {
    case Mode::Quoted: carry.inside = ~0ull; break;
    case Mode::AfterQuote: carry.prevClose = 1; break;
    case Mode::AfterCr: carry.prevCR = 1; [[fallthrough]];
    case Mode::FieldStart: carry.prevS = 1; break;
    case Mode::Unquoted: carry.lead = lead; break;
  }
  return Marks{ev, br};
}

bool IndexBuilder::finish(const ScanCarry& carry, std::uint32_t widestClosed) {
  std::uint32_t widest = widestClosed;
  if (n > 0) {
    // A quote never closed: the content runs to the end of the data.
    if (carry.inside && !noteContentEnd(starts.size() - 1, static_cast<std::uint32_t>(n)))
      return false;
    // A line break at the very end starts no row.
    if (rowFirst.back() == starts.size() - 1 && starts.back() == n) {
      rowFirst.pop();
      starts.pop();
    } else {
      if (!rowEnd.ensureSpare(1)) return false;
      rowEnd.push(static_cast<std::uint32_t>(n));
      widest = std::max(widest, static_cast<std::uint32_t>(starts.size() - rowFirst.back()));
    }
    if (!rowFirst.ensureSpare(1)) return false;
    rowFirst.push(static_cast<std::uint32_t>(starts.size()));
  }
  starts.shrinkToFit();
  rowFirst.shrinkToFit();
  rowEnd.shrinkToFit();
  index_.contentEnds_.shrink_to_fit();

  index_.cols_ = widest;

  index_.eol_ = Eol::None;
  if (!rowEnd.empty() && rowEnd[0] < n) {
    const std::size_t p = rowEnd[0];
    if (data[p] == '\n') {
      index_.eol_ = Eol::Lf;
    } else {
      index_.eol_ = p + 1 < n && data[p + 1] == '\n' ? Eol::Crlf : Eol::Cr;
    }
  }
  return true;
}

// ---- Choosing a scanner ----

bool scannerAvailable(IndexScanner scanner) {
  switch (scanner) {
    case IndexScanner::Auto:
    case IndexScanner::Portable: return true;
    case IndexScanner::Avx2:
#if defined(__x86_64__)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
    case IndexScanner::Avx512:
#if defined(__x86_64__)
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             scannerAvailable(IndexScanner::Avx2);
#else
      return false;
#endif
    case IndexScanner::Avx512Vbmi2:
#if defined(__x86_64__)
      return __builtin_cpu_supports("avx512vbmi2") && scannerAvailable(IndexScanner::Avx512);
#else
      return false;
#endif
    case IndexScanner::Simd128:
#if defined(__wasm_simd128__)
      return true;
#else
      return false;
#endif
  }
  return false;
}

static bool runScanner(IndexScanner scanner, IndexBuilder& builder, const IndexSplit& split) {
  if (scanner == IndexScanner::Auto) {
    for (IndexScanner best : {IndexScanner::Avx512Vbmi2, IndexScanner::Avx512, IndexScanner::Avx2,
                              IndexScanner::Simd128}) {
      if (scannerAvailable(best)) return runScanner(best, builder, split);
    }
    scanner = IndexScanner::Portable;
  }
  switch (scanner) {
#if defined(__x86_64__)
    case IndexScanner::Avx2: return scanAvx2(builder, split);
    case IndexScanner::Avx512: return scanAvx512(builder, split);
    case IndexScanner::Avx512Vbmi2: return scanAvx512Vbmi2(builder, split);
#endif
#if defined(__wasm_simd128__)
    case IndexScanner::Simd128: return scanSimd128(builder, split);
#endif
    default: return scanPortable(builder, split);
  }
}

std::optional<CsvIndex> tryIndexCsv(ByteView body, Dialect dialect, IndexFailure* why,
                                    IndexScanner scanner, CsvIndex* recycle, const IndexSplit& split) {
  const std::uint8_t delim = dialect.delim;
  const auto fail = [&](IndexFailure failure) -> std::optional<CsvIndex> {
    if (why) *why = failure;
    return std::nullopt;
  };
  if (body.size() > kMaxBodyBytes) return fail(IndexFailure::TooLarge);
  if (delim == '"' || delim == '\r' || delim == '\n') return fail(IndexFailure::BadDelimiter);
  if (!scannerAvailable(scanner)) scanner = IndexScanner::Portable;
  IndexBuilder builder(body, dialect, recycle);
  if (!runScanner(scanner, builder, split)) return fail(IndexFailure::OutOfMemory);
  return builder.take();
}

CsvIndex indexCsv(ByteView body, Dialect dialect) {
  IndexFailure why{};
  std::optional<CsvIndex> index = tryIndexCsv(body, dialect, &why);
  if (index) return std::move(*index);
  switch (why) {
    case IndexFailure::TooLarge:
      throw std::length_error("the body is too large for 32-bit offsets");
    case IndexFailure::BadDelimiter:
      throw std::invalid_argument("a delimiter cannot be a quote, CR or LF");
    case IndexFailure::OutOfMemory: break;
  }
  throw std::bad_alloc();
}

}  // namespace qv
