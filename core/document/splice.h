#pragma once
// Byte replacements in a document's body, and what the save path returns.
// All positions are body offsets (after the byte-order mark).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "document/byte_buffer.h"

namespace qv {

// [start, end) of the body is replaced by bytes; start == end inserts.
struct ByteSplice {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  HeldBytes bytes;
};

// A pending edit of cell (r, c) as a replacement of its whole span. A cell
// past the end of its row has start == end at the row's end, and its bytes
// begin with the delimiters that bring the row up to its column.
struct CellMark {
  std::size_t r = 0, c = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Bytes bytes;
};

struct SpliceSaveResult {
  SharedBytes out;
  std::vector<CellMark> marks;
};

// A save written a piece at a time: the file's bytes (kept alive here) with
// the edited cells' spans replaced, built a stretch at a time when asked for,
// so that the output is never held whole beside the document.
struct PlannedSave {
  // The plan of writing `marks` (ascending by start) into `source`, whose
  // first `head` bytes (its byte-order mark) are written as they are.
  static PlannedSave of(SharedBytes source, std::size_t head, std::vector<CellMark> marks);

  SharedBytes source;           // the whole file the marks apply to
  std::size_t head = 0;         // its byte-order mark, written as it is
  std::vector<CellMark> marks;  // ascending by start
  bool usualForms = false;      // the marks write usual forms (see CsvDocument::fieldBytes)
  std::size_t size = 0;         // of the whole output
  // Where the output stands as each mark comes: the body offset read up to
  // and the output offset written up to. A stretch of the output is then
  // found by bisection rather than by walking every mark before it.
  struct Resume {
    std::uint32_t cursor;
    std::size_t pos;
  };
  std::vector<Resume> resume;
  // Bytes [at, at + to.size()) of the output, which must lie within it.
  void copy(std::size_t at, std::span<std::uint8_t> to) const;
  // Bytes [at, at + n) of the output as a view of the source's own bytes,
  // when they are one unchanged stretch of them (most of a save is): no
  // copy needed. Empty otherwise.
  ByteView unchanged(std::size_t at, std::size_t n) const;
  // The whole output at once; null when memory ran out.
  SharedBytes whole() const;
  // Every piece of the output in order: stretches of the source (its
  // byte-order mark, the unchanged stretches) and the marks' bytes.
  void forEachPiece(const std::function<void(ByteView)>& take) const;
};

struct VerifyResult {
  std::size_t checked = 0;
  std::vector<std::string> ng;  // "{row},{column}: 行/列欠落" or "{row},{column}: バイト差異"
};

struct ConvertResult {
  Bytes out;
  std::size_t lossy = 0;  // characters the target encoding could not write
};

// The head, then the body with the splices applied. The splices must be sorted
// by start (then end); positions beyond the body are clamped to it, and a
// splice that starts inside an earlier one only inserts. Null when memory ran out.
SharedBytes spliceBytes(ByteView head, ByteView body, const std::vector<ByteSplice>& sorted);
// Whether `bytes` are exactly what spliceBytes would build, without building it.
bool sameAsSpliced(ByteView head, ByteView body, const std::vector<ByteSplice>& sorted, ByteView bytes);

// Whether a row made of one empty field at [start, end) of the body would be
// no row at all: at the end of the data, or between a CR and an LF, which
// then read as one line break. Such a field is written as an empty quoted one.
bool loneEmptyFieldVanishes(ByteView body, std::uint32_t start, std::uint32_t end);

class CsvDocument;
// What CsvDocument::verify answers, found the plain way: the whole output
// indexed and every unmarked cell compared. verify gives the same answer in
// about one comparison pass; this is its yardstick.
VerifyResult verifyFullIndex(const CsvDocument& doc, ByteView out, const std::vector<CellMark>& marks);

}  // namespace qv
