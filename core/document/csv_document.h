#pragma once
// One open file: its raw bytes, their index, and an overlay of edited cell
// texts. Reading a cell decodes that cell's bytes and nothing else; writing a
// cell only changes the overlay, so the bytes of every cell that was not
// edited stay exactly as they were.
//
// Cells are addressed by zero-based row and column; the overlay keys a cell
// by both in one number (cell_overlay.h). Byte positions are body offsets,
// counted after the byte-order mark.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv/csv_index.h"
#include "csv/delimiter.h"
#include "document/byte_buffer.h"
#include "document/cell_overlay.h"
#include "document/history.h"
#include "document/splice.h"
#include "encoding/decode.h"
#include "encoding/detect.h"
#include "encoding/encoder.h"
#include "encoding/hints.h"

namespace qv {

// One undoable change: cells written, or byte splices with the movement of
// rows or columns they caused (see history.h).
enum class EditKind { Cells, Splice };
struct EditOp {
  EditKind kind = EditKind::Cells;
  CellEdits cells;
  std::vector<RecordedSplice> splices;  // ascending by pos, all on the bytes before the op
  std::vector<DirtyShift> shifts;    // applied in order (undone in reverse)
  RowOrder rowOrder;                // rows a sort reordered; an empty order when none
  std::vector<std::size_t> colPerm;  // old number -> new number; empty when none
  std::vector<std::uint32_t> removedRows;  // rows removed here and there (ascending); empty when none
};
using EditGroup = std::vector<EditOp>;

// Why a file could not be opened. Nothing is kept of a document that failed.
enum class OpenFailure {
  TooLarge,         // the body does not fit 32-bit offsets
  OutOfMemory,      // the index did not fit in memory
  UnknownEncoding,  // the manual label names no decoder
  BadDelimiter,     // the chosen delimiter is a quote, CR, LF, NUL or not ASCII
};

class JournalWriter;

// A cell's key as text, "{row},{column}", for messages and the page.
std::string cellKey(std::size_t row, std::size_t col);

// The text as one field written by `encoder`, quoted when its bytes hold a
// quote, CR, LF or the delimiter as the dialect reads it (not the second byte
// of a Shift_JIS character).
Bytes fieldBytesWith(const ByteEncoder& encoder, Dialect dialect, std::u16string_view text);

// What a fold (pending edits written into the bytes by a structural edit, an
// undo or a redo) does with characters the encoding cannot write.
enum class LossyFold {
  Refuse,       // no fold is made: the operation changes nothing and foldRefusal says why
  Replace,      // each becomes "?"
  UsualForms,   // each with a usual form the encoding holds becomes that form, the rest "?"
};

// The pending edits' characters that the encoding cannot write.
struct LossyCell {
  std::size_t r = 0, c = 0;
  std::u16string chars;  // the cell's distinct unwritable characters, in order of appearance
};
struct LossReport {
  std::size_t chars = 0;            // unwritable characters in all
  std::size_t withUsualForm = 0;    // of those, how many have a usual form the encoding holds
  std::size_t cells = 0;            // cells holding any
  std::vector<LossyCell> first;     // the first cells in reading order
};

class CsvDocument {
 public:
  // The bytes become both u8 and origU8. With a manual label the encoding is
  // that label (keeping the detected byte-order mark); with a manual
  // delimiter the fields are split by that byte, else by the one detected
  // from the body and the file's name, with `expectedDelimiter` as the
  // prior where it is given (see detectDelimiter). Null on failure, with the
  // reason in `why`.
  static std::unique_ptr<CsvDocument> open(SharedBytes bytes, std::string fileName = {},
                                           std::optional<std::string> manualLabel = std::nullopt,
                                           OpenFailure* why = nullptr,
                                           std::optional<std::uint8_t> manualDelimiter = std::nullopt,
                                           std::optional<std::uint8_t> expectedDelimiter = std::nullopt);
  CsvDocument(const CsvDocument&) = delete;
  CsvDocument& operator=(const CsvDocument&) = delete;

  SharedBytes u8;      // the whole file as it stands, byte-order mark included
  SharedBytes origU8;  // as opened or last saved
  EncodingInfo enc;
  DelimiterInfo delim;  // every index of the document is built with dialect(): delim.byte and the encoding
  OpenHints hints;      // about the bytes as opened
  CsvIndex idx;        // of the body of u8
  std::string fileName;
  Encoding decoder = Encoding::Utf8;
  std::shared_ptr<const ByteEncoder> encoder;
  CellTexts edits;   // texts not yet in the bytes; every one of these cells is in dirtyCells
  CellSet dirtyCells;  // edited since opening or saving
  bool structDirty = false;
  std::vector<EditGroup> undoStack, redoStack;
  int txDepth = 0;
  EditGroup pendingOps;
  // What the next folds do with characters the encoding cannot write. A
  // refused fold fails as running out of memory does (nothing changed) and
  // leaves its report in foldRefusal until the caller takes it.
  LossyFold lossyFold = LossyFold::Refuse;
  std::optional<LossReport> foldRefusal;
  // Counts every change of the history (ops recorded, undone, redone,
  // transactions opened and closed).
  std::uint64_t revision = 0;
  // The recovery journal (journal.h), when one was started, and how deep
  // the journaled calls under way are.
  std::shared_ptr<JournalWriter> journal;
  int journalDepth = 0;

  std::size_t off() const { return static_cast<std::size_t>(enc.bom); }
  // The byte that separates fields: ',' for comma-separated files.
  std::uint8_t delimiter() const { return delim.byte; }
  // How every index of the document splits its bytes.
  Dialect dialect() const { return Dialect(delim.byte, decoder == Encoding::ShiftJis); }
  ByteView body() const { return u8->view().subspan(off()); }
  std::size_t rows() const { return idx.rows(); }
  std::size_t cols() const { return idx.cols(); }
  bool dirty() const { return !edits.empty() || structDirty || !dirtyCells.empty(); }
  std::size_t editCount() const { return dirtyCells.size(); }

  bool isDirty(std::size_t row, std::size_t col) const;
  // The overlay text, else the stored text.
  std::u16string get(std::size_t row, std::size_t col) const;
  // The same, appended to `out` (saves an allocation per cell for callers that reuse a buffer).
  void appendGet(std::size_t row, std::size_t col, std::u16string& out) const;
  // At most the first `maxUnits` code units of get, decoding only the cell's
  // first bytes: what a view of the cell needs, however long the cell is.
  void appendGetPrefix(std::size_t row, std::size_t col, std::size_t maxUnits, std::u16string& out) const;
  // Puts the text into the overlay and records the edit; nothing when the cell
  // already shows it, or when the cell lies outside rows × cols. Whether it wrote.
  bool set(std::size_t row, std::size_t col, std::u16string_view text);
  // The same without recording: the cell's change is added to `into`, which
  // recordCells then records as one op. Each cell at most once per `into`.
  bool writeCell(CellEdits& into, std::size_t row, std::size_t col, std::u16string_view text);
  void recordCells(CellEdits&& cells);
  // The overlay update of set, not recorded.
  void applySet(std::size_t row, std::size_t col, std::u16string_view text);
  // The text as stored in the bytes; empty for a cell without a span.
  std::u16string cellText(std::size_t row, std::size_t col) const;
  void appendCellText(std::size_t row, std::size_t col, std::u16string& out,
                      std::size_t maxBytes = SIZE_MAX) const;
  std::optional<CellSpan> cellSpan(std::size_t row, std::size_t col) const { return idx.span(row, col); }
  // The text as one field in the document's encoding, quoted when its bytes
  // hold a quote, the delimiter (as the index reads it), CR or LF.
  Bytes fieldBytes(std::u16string_view text) const;
  // The same with each unwritable character that has a usual form in the
  // encoding written as that form (encoding/variants.h).
  Bytes fieldBytes(std::u16string_view text, bool usualForms) const;
  // Characters of all overlay texts that the encoding cannot write.
  std::size_t unrepresentableCount() const;
  // Those characters cell by cell, the first `firstCells` cells named.
  LossReport lossReport(std::size_t firstCells = 3) const;
  std::size_t unrepresentable(std::size_t row, std::size_t col) const;
  Bytes eolBytes() const;
  std::uint32_t rowStart(std::size_t row) const { return idx.rowStart(row); }

  // Adds an op to the history: to the open transaction, or as a group of its own.
  void record(EditOp op);

  // ---- History (history.cpp) ----
  // Runs fn inside a transaction: what it records becomes one undo step,
  // closed even when fn throws.
  template <class F>
  decltype(auto) transact(F&& fn) {
    openTransaction();
    struct Close {
      CsvDocument* doc;
      ~Close() { doc->closeTransaction(); }
    } close{this};
    return std::forward<F>(fn)();
  }
  void openTransaction();
  void closeTransaction();
  bool undo();
  bool redo();
  // Undoes a group of cell writes of distinct cells that all have their
  // spans, in one fold rather than one per cell: true when undone, false when
  // memory ran out (nothing changed), none when the group is not of that kind.
  std::optional<bool> undoCellGroup(const EditGroup& group);
  bool canUndo() const { return !undoStack.empty(); }
  bool canRedo() const { return !redoStack.empty(); }
  // False when the bytes could not be rebuilt (out of memory); nothing changed then.
  bool applyOp(const EditOp& op, bool undo);
  void recomputeClean();
  void shiftDirty(char axis, std::int64_t at, std::int64_t delta);
  void remapDirtyRows(const std::vector<std::size_t>& perm);
  // Markers after removing (or, undoing, putting back) the listed rows.
  void removeDirtyRows(const std::vector<std::uint32_t>& removed, bool undo);
  void remapDirtyCols(const std::vector<std::size_t>& perm);
  // Whether an edit of the cell can be written into the bytes: inside rows ×
  // cols, and not past the end of a row whose last field is an unclosed quote
  // (anything appended there would become part of that field).
  bool canHoldEdit(std::size_t row, std::size_t col) const;

  // ---- Splice engine and save (splice.cpp) ----
  // Pending edits as replacements, ascending by start (with usual forms: see fieldBytes).
  std::vector<CellMark> pendingMarks(bool usualForms = false) const;
  SharedBytes buildOutRaw(std::vector<ByteSplice> splices) const;
  SharedBytes buildOut(const std::vector<CellMark>& marks) const;
  // Folds pending edits, with the extra splices, into the bytes. False (and
  // nothing changed) when the new bytes could not be held or indexed.
  bool materialize(std::vector<ByteSplice> extra = {});
  // The splices applied to the bytes, the overlay left as it is (it must not
  // refer to the replaced spans). False, and nothing changed, on failure.
  bool replaceBytes(std::vector<ByteSplice> splices);
  SpliceSaveResult spliceSave(bool usualForms = false) const;
  VerifyResult verify(ByteView out, const std::vector<CellMark>& marks) const;
  // Adopts `written` (what spliceSave gave and the page wrote) as the saved
  // state. When the document still holds exactly that content it becomes clean
  // and its history is cleared; otherwise (something changed while the write
  // was under way) only the baseline moves, and every later change stays
  // pending. Returns whether the document became clean.
  bool markSaved(const SharedBytes& written);
  // The save of the pending edits, written a piece at a time (see PlannedSave).
  PlannedSave planSave(bool usualForms = false) const;
  // verify for a planned save, reading its output a stretch at a time.
  VerifyResult verifyPlanned(const PlannedSave& plan) const;
  // markSaved for a planned save once it is written, which spends the plan.
  // The edits are written into the document's own bytes in place and its
  // index is moved to match, without a second copy of either, when nothing
  // else holds the bytes and every edit lies inside its row; otherwise the
  // written bytes are built whole and adopted as markSaved does. None when
  // memory ran out (nothing changed).
  std::optional<bool> markPlannedSaved(PlannedSave& plan);
  // The content re-encoded for `label`; none for a label without an encoder.
  // Pending edits are encoded from their texts, so that what the document's
  // own encoding cannot hold still reaches a target that can. With another
  // delimiter the fields are written anew, split by it and quoted where they
  // need it; the rows and their line breaks stay.
  std::optional<ConvertResult> convertSave(std::string_view label, bool bom,
                                           std::optional<std::uint8_t> delimiter = std::nullopt) const;

 private:
  CsvDocument() = default;
  // Indexes `next` and makes it the bytes; false (nothing changed) when the
  // index did not fit in memory.
  bool takeBytes(SharedBytes next);
  // The written bytes become the saved state: no edits, no history.
  void settleSaved(SharedBytes written);
  // The marks of `plan` written into u8 in place, the index moved to match;
  // false (nothing changed) when that cannot be done.
  bool spliceInPlace(PlannedSave& plan);
  // One cell of a cell op undone or redone.
  bool applyCell(const CellChange& change, bool undo);
  // Pending edits as marks whose bytes `encoder` writes.
  std::vector<CellMark> marksWith(const ByteEncoder& encoder, bool usualForms) const;
  // Whether undoing (or redoing) the group could fold a text the encoding
  // cannot write while folds are refused: the texts it can leave pending.
  bool mayRefuseFold(const EditGroup& group, bool undo) const;
  // What an undo or redo puts back when its fold is refused.
  struct Rollback {
    SharedBytes u8;
    CellTexts edits;
    CellSet dirtyCells;
    bool structDirty;
  };
  void rollBack(Rollback& to);

  std::u16string scratch_;  // a cell's stored text while it is compared

  // The index replaced by the last re-index, kept only for its memory: the
  // next re-index is built in it. Every fold, undo and structural edit
  // re-indexes the whole file, and writing into pages that were written
  // before is many times faster than taking new ones (on the virtual
  // machines here the page faults of a fresh 50 MB index cost more than the
  // scan). The price is a second index's worth of memory once the document
  // has been edited. It refers to bytes that may be gone; it is never read.
  CsvIndex spareIdx_;
};

}  // namespace qv
