#pragma once
// The byte index of a delimited body: where each row and each field lies.
//
// The index stores offsets only, in a compact form: one 32-bit start per field,
// and per row the position of its first field and the end of its last one.
// Everything else of a field's span follows from those and from the bytes:
// a field ends one byte before the next field of its row starts, it is quoted
// when its first byte is a double quote, and a quoted field's content ends at
// its last byte unless a side table says otherwise (bytes after the closing
// quote, or a quote that is never closed). Spans are computed on demand.
//
// The index refers to the bytes it was built from and does not own them: they
// must outlive it and stay unchanged.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "csv/u32_array.h"

namespace qv {

// A cell by its zero-based row and column.
struct CellAt {
  std::size_t row = 0, col = 0;
  bool operator==(const CellAt&) const = default;
};

// Fields whose quotes do not end where the field ends: an opening quote that is
// never closed (the field then runs to the end of the data, so only the last
// field can have one), and fields with bytes after their closing quote.
struct QuoteFaults {
  std::optional<CellAt> unclosed;
  std::optional<CellAt> firstStray;  // the first field with bytes after its closing quote
  std::size_t strayCount = 0;
};

// One field: its byte span and the byte range of its content.
struct CellSpan {
  std::uint32_t start = 0;   // first byte (the opening quote when quoted)
  std::uint32_t end = 0;     // just past the field: its delimiter, line break or the end
  bool quoted = false;       // the first byte is a double quote
  std::uint32_t cStart = 0;  // first content byte
  std::uint32_t cEnd = 0;    // just past the content
  bool operator==(const CellSpan&) const = default;
};

// The kind of the first line break of the data.
enum class Eol { None, Lf, Cr, Crlf };
std::string_view eolName(Eol eol);  // "none", "lf", "cr", "crlf"

// Offsets are 32-bit; a field may end at the length itself, and the number of
// fields can reach length + 1, so the length must stay below 2^32 - 1.
inline constexpr std::uint64_t kMaxBodyBytes = 0xFFFFFFFEull;

// A delimiter must not be a quote, CR or LF.
enum class IndexFailure { TooLarge, OutOfMemory, BadDelimiter };

// How a body splits into fields: its delimiter and whether its bytes are
// Shift_JIS. In Shift_JIS the second byte of a character can be a pipe or a
// caret (any byte from 0x40 to 0x7E): such a byte, right behind a lead byte
// with which it reads as one character (see shiftJisPairReads), belongs to
// that character and ends nothing. Rows start clean: CR and LF are never
// second bytes. Delimiters below 0x40 (comma, tab, semicolon, ...) never are.
struct Dialect {
  std::uint8_t delim = ',';
  bool shiftJis = false;
  constexpr Dialect(std::uint8_t d = ',', bool sjis = false) : delim(d), shiftJis(sjis) {}
  // Whether the delimiter's byte can be the second byte of a character.
  constexpr bool pairs() const { return shiftJis && delim >= 0x40 && delim <= 0x7E; }
  bool operator==(const Dialect&) const = default;
};

class CsvIndex {
 public:
  std::size_t rows() const { return rowEnd_.size(); }
  // The largest number of fields of any row; 0 without rows.
  std::size_t cols() const { return cols_; }
  std::size_t fieldCount(std::size_t row) const {
    return row < rows() ? rowFirst_[row + 1] - rowFirst_[row] : 0;
  }
  std::size_t totalFields() const { return starts_.size(); }
  Eol eol() const { return eol_; }
  std::uint8_t delim() const { return delim_; }
  Dialect dialect() const { return Dialect(delim_, shiftJis_); }

  // The span of a field, or none past the end of the data or of a short row.
  std::optional<CellSpan> span(std::size_t row, std::size_t col) const;
  // The first byte of a row; the body length for a row past the last one.
  std::uint32_t rowStart(std::size_t row) const;
  // Read from the side table alone: no pass over the fields.
  QuoteFaults quoteFaults() const;
  // Heap bytes the index holds, and the part of them that is per row.
  std::size_t memoryBytes() const;
  std::size_t rowMemoryBytes() const;

  bool operator==(const CsvIndex& other) const;

  // Empties the index and keeps its memory, for a later build (see tryIndexCsv).
  void clear();

  // A row whose bytes were replaced, and how many bytes longer it became.
  struct RowResize {
    std::size_t row = 0;
    std::int64_t delta = 0;
  };
  // Brings the index up to date, without building a second one, with `body`:
  // the indexed bytes with each listed row (ascending, distinct) replaced and
  // every other byte only moved by the growth of the rows before it. A
  // replaced row is indexed where it now lies; every other offset moves. False
  // when a replaced row no longer reads as one row, ended where the next one
  // begins, with its old number of fields (or memory ran out): the index is
  // then unchanged, and the caller indexes the whole body.
  bool updateRows(ByteView body, const std::vector<RowResize>& changed);

 private:
  friend class IndexBuilder;
  struct ContentEnd {  // a quoted field whose content does not end one byte before its end
    std::uint32_t field;
    std::uint32_t cEnd;
    bool operator==(const ContentEnd&) const = default;
  };
  ByteView body_;
  U32Array starts_;    // first byte of every field, row after row
  U32Array rowFirst_;  // index in starts_ of each row's first field, plus one past the last
  U32Array rowEnd_;    // end of each row's last field
  std::vector<ContentEnd> contentEnds_;  // sorted by field
  std::size_t cols_ = 0;
  Eol eol_ = Eol::None;
  std::uint8_t delim_ = ',';
  bool shiftJis_ = false;
};

// Which scanner builds the index; Auto picks the fastest one this machine has.
enum class IndexScanner { Auto, Portable, Avx2, Avx512, Simd128, Avx512Vbmi2 };
bool scannerAvailable(IndexScanner scanner);

// How a native build shares the scan of a large body between two threads:
// the body is cut in two; one thread indexes the first part while the other
// marks the second part, and once the first part's counts are known both
// write the second part's positions, each into its own stretch of the
// arrays. The result does not depend on any of it; tests make everything
// small to reach every joint between pieces.
struct IndexSplit {
  std::size_t twoThreadsFrom = std::size_t(4) << 20;  // smaller bodies use one thread
  std::size_t pieceBytes = std::size_t(64) << 10;     // a multiple of 64, at most 64 KB
  // Where the second part starts, rounded down to a multiple of 64 (past the
  // end, one thread does it all); 0: chosen from the length.
  std::size_t halvesAt = 0;
};

// Indexes a body, or says why it cannot: too long for 32-bit offsets, or out of
// memory. The body must outlive the index.
//
// With `recycle`, the new index is built in that index's memory, which is taken
// (it is left empty, whether or not the build succeeds). Memory that was written
// before costs far less to write again than new pages, so a document re-indexing
// after every edit hands in the index it dropped last time.
std::optional<CsvIndex> tryIndexCsv(ByteView body, Dialect dialect = {},
                                    IndexFailure* why = nullptr,
                                    IndexScanner scanner = IndexScanner::Auto,
                                    CsvIndex* recycle = nullptr, const IndexSplit& split = {});

// The same, throwing std::length_error, std::invalid_argument or std::bad_alloc.
CsvIndex indexCsv(ByteView body, Dialect dialect = {});

// About how many fields and rows a body holds, a little more rather than
// less, from a sample of it (its start, middle and end): its delimiters and
// line breaks, scaled to its length. Room for the index is made from it
// where growing it later would copy it.
struct IndexSize {
  std::size_t fields = 0, rows = 0;
};
IndexSize estimateIndexSize(ByteView body, std::uint8_t delim = ',');

// ---- The plain form, for checking the compact one ----

// Every span of every row, as the straightforward one-pass reading gives it.
struct PlainIndex {
  std::vector<std::vector<CellSpan>> rows;
  Eol eol = Eol::None;
  std::uint8_t delim = ',';
  bool shiftJis = false;
  bool operator==(const PlainIndex&) const = default;
};

// The reference reader: one byte at a time, no tricks.
PlainIndex indexCsvPlain(ByteView body, Dialect dialect = {});
// Every span of a compact index, expanded.
PlainIndex expand(const CsvIndex& index);

}  // namespace qv
