#pragma once
// The parts of an undoable op that are not texts: what a cell held before an
// edit, the byte replacements of a structural edit, and how dirty markers move.
#include <cstdint>
#include <vector>

#include "bytes.h"
#include "document/byte_buffer.h"

namespace qv {

// A cell as it stood when an edit was made, so that undo and redo can put back
// exactly those bytes, whatever form they had (quoted without need, bytes after
// a closing quote, a duplicate Shift_JIS form, undecodable bytes).
struct StoredCell {
  bool hasSpan = false;        // the cell had a span; else it lay past the row's end
  Bytes bytes;                 // its span bytes, quotes and all
  std::uint32_t rowFields = 0; // without a span: how many fields its row had
  bool pending = false;        // the text it showed was an overlay text, not yet in the bytes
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
