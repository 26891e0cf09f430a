#pragma once
// The parts of an undoable op: the cells an edit wrote, the byte replacements
// of a structural edit, and how dirty markers move.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "document/byte_buffer.h"

namespace qv {

// Cells written by one op (a typed edit, a paste, a cleared block), each
// with what it held before and the text it got. Undo and redo must give back
// exactly the bytes a cell had, whatever form they took (quoted without need,
// bytes after a closing quote, a duplicate Shift_JIS form, undecodable
// bytes), so a cell keeps its span bytes from before the edit. The texts and
// bytes of all the op's cells are packed into two buffers: a paste of a
// million cells is one record, not a million.
struct CellEdit {
  std::uint32_t r = 0, c = 0;
  std::size_t textAt = 0;          // in CellEdits::texts: the old text, then the new one
  std::size_t oldLen = 0, newLen = 0;
  std::size_t bytesAt = 0, bytesLen = 0;  // in CellEdits::bytes: its span bytes, quotes and all
  std::uint32_t rowFields = 0;     // without a span: how many fields its row had
  bool hasSpan = false;            // the cell had a span; else it lay past the row's end
  bool pending = false;            // the text it showed was an overlay text, not yet in the bytes
};

struct CellEdits {
  std::vector<CellEdit> cells;  // distinct cells, in the order they were written
  std::u16string texts;
  Bytes bytes;

  std::u16string_view oldText(const CellEdit& e) const { return std::u16string_view(texts).substr(e.textAt, e.oldLen); }
  std::u16string_view newText(const CellEdit& e) const {
    return std::u16string_view(texts).substr(e.textAt + e.oldLen, e.newLen);
  }
  ByteView spanBytes(const CellEdit& e) const { return ByteView(bytes).subspan(e.bytesAt, e.bytesLen); }
};

// One replacement made by a structural edit, on the bytes just before it.
struct RecordedSplice {
  std::uint32_t pos = 0;
  HeldBytes removed;   // what was replaced
  HeldBytes inserted;  // what took its place
};

// Rows ('r') or columns ('c') inserted (delta > 0) or removed (delta < 0) at `at`.
struct DirtyShift {
  char axis = 'r';
  std::int64_t at = 0;
  std::int64_t delta = 0;
};

// Rows reordered by a sort: row first+i now holds what row first+order[i]
// held. The sort's own order, kept as it is rather than as a permutation of
// every row of the file.
struct RowOrder {
  std::size_t first = 0;
  std::vector<std::uint32_t> order;
};
// Where each row goes (old number -> new number), or back again when undoing.
std::vector<std::size_t> rowPermutation(const RowOrder& moved, bool undo);

// q with q[p[i]] = i; entries of p outside 0 … size-1 are skipped.
std::vector<std::size_t> invertPermutation(const std::vector<std::size_t>& p);

}  // namespace qv
