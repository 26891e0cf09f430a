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
  std::uint32_t oldLen = 0, newLen = 0;  // its texts, one after the other in CellEdits::texts
  std::uint32_t stored = 0;  // with a span: its bytes in CellEdits::bytes; else how many fields its row had
  bool hasSpan = false;      // the cell had a span; else it lay past the row's end
  bool pending = false;      // the text it showed was an overlay text, not yet in the bytes
};

// One cell of a CellEdits with its texts and bytes.
struct CellChange {
  std::size_t r, c;
  std::u16string_view oldText, newText;
  ByteView bytes;          // its span bytes, quotes and all (with a span)
  std::uint32_t rowFields;  // without a span: how many fields its row had
  bool hasSpan, pending;
};

struct CellEdits {
  std::vector<CellEdit> cells;  // distinct cells, in the order they were written
  std::u16string texts;         // of each cell, in that order
  Bytes bytes;                  // of each cell with a span, in that order

  // f(change) for every cell, in the order written or last first.
  template <class F>
  void forEach(F&& f) const {
    std::size_t t = 0, b = 0;
    for (const CellEdit& e : cells) {
      f(change(e, t, b));
      t += e.oldLen + e.newLen;
      b += e.hasSpan ? e.stored : 0;
    }
  }
  template <class F>
  void forEachBackwards(F&& f) const {
    std::size_t t = texts.size(), b = bytes.size();
    for (auto e = cells.rbegin(); e != cells.rend(); ++e) {
      t -= e->oldLen + e->newLen;
      b -= e->hasSpan ? e->stored : 0;
      f(change(*e, t, b));
    }
  }

 private:
  CellChange change(const CellEdit& e, std::size_t t, std::size_t b) const {
    const std::u16string_view all(texts);
    return {e.r, e.c, all.substr(t, e.oldLen), all.substr(t + e.oldLen, e.newLen),
            e.hasSpan ? ByteView(bytes).subspan(b, e.stored) : ByteView(), e.hasSpan ? 0 : e.stored, e.hasSpan,
            e.pending};
  }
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
