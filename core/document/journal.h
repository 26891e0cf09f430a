#pragma once
// The recovery journal: every change of a document since it was opened or
// saved, as the operation that made it (a cell's new text, a paste's text,
// the parameters of a structural edit, the appended rows' bytes of a
// merge), never as a copy of the file. Replaying it through the same
// operations on the bytes it was made on gives back the document, its dirty
// cells and its undo history exactly.
//
// A journal is bytes: an 8-byte mark, a 4-byte version, then frames. A frame
// is a 4-byte little-endian length, that many bytes of record (its kind
// first), and a 4-byte check of the record (the low half of its contentHash). The first record binds the journal to
// its file: the path, the file's stamp, the manual encoding, the name, and
// the size and hash of the bytes the document was opened from. Every op
// record ends with the rows, columns, dirty cells and undo and redo depths
// the op left, so that a replay that goes another way is caught at once.
// A crash mid-write leaves at most one incomplete frame at the end; replay
// stops at the first frame that is incomplete or damaged.
//
// The document writes records into its JournalWriter (when it has one) from
// the outermost call of each operation; the page takes the new bytes now
// and then and has the host append them to the journal's file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace qv {

class CsvDocument;

enum class JournalOp : std::uint8_t {
  Header = 0,
  Set = 1,
  Paste,
  Clear,
  Replace,
  InsertRows,
  DeleteRows,
  InsertCols,
  DeleteCols,
  MoveCols,
  SortRows,
  Merge,
  Undo,
  Redo,
  OpenTx,
  CloseTx,
  Fold,  // pending edits folded into the bytes by an op that changed nothing else
  PasteRuns,      // a paste onto runs of rows and columns (those shown)
  ClearRuns,      // the cells of runs of rows and columns emptied
  DeleteRowRuns,  // runs of rows deleted in one step
  FoldPolicy,     // what the next ops' folds do with characters the encoding lacks
  FillDown,       // the top cell of each column copied into the rows below it
  DeleteRowList,  // listed rows deleted in one step (duplicate rows)
};

inline constexpr std::uint32_t kJournalVersion = 1;

// What a journal belongs to.
struct JournalBinding {
  std::string path;
  std::string stamp;     // the file's stamp when it was read or written
  std::string label;     // the encoding chosen by hand; empty when detected
  std::string fileName;  // the document's name
  std::string encoding;  // the decoder the document read its bytes with (EncodingInfo::name)
  std::uint64_t size = 0;  // of the bytes the document was opened from
  std::uint64_t hash = 0;  // contentHash of those bytes
  std::uint8_t delimiter = ',';  // the delimiter the document indexed its bytes with
};

// A 64-bit hash of bytes, several bytes a cycle; not for security.
std::uint64_t contentHash(ByteView bytes);
// The key of a path's journals: 16 hexadecimal digits of its hash.
std::string journalKey(std::string_view path);

// A record under construction and the frames not yet taken.
class JournalWriter {
 public:
  void begin(JournalOp op);
  void number(std::uint64_t v);
  void signedNumber(std::int64_t v);
  void text(std::u16string_view t);  // UTF-16 as generalised UTF-8 (lone surrogates kept)
  void utf8(std::string_view t);
  void bytes(ByteView b);
  // Ends an op record with the state the op left.
  void end(const CsvDocument& doc);

  // The frames since the last take, after the mark and the binding when
  // this is the first take since the journal began (`fresh`: the file is
  // to be written anew). The binding's encoding, size and hash are the
  // document's (of its saved bytes).
  Bytes take(const CsvDocument& doc, JournalBinding binding, bool* fresh = nullptr);
  // The same bytes lent (valid until the next record or drop), then
  // dropped: the buffer keeps its room for the next records.
  ByteView peek(const CsvDocument& doc, JournalBinding binding, bool* fresh = nullptr);
  void drop() { frames_.clear(); }
  bool pending() const { return !frames_.empty(); }
  // Operations recorded since the journal began (transaction marks not counted).
  std::size_t ops() const { return ops_; }
  // After a save: the next take begins a new journal.
  void restart();
  // The fold policy (CsvDocument::lossyFold) the records so far leave in
  // force; a replay starts from the document's default, Refuse.
  std::uint8_t foldPolicy = 0;

 private:
  void endFrame();
  Bytes frames_;
  std::size_t recordStart_ = 0;
  std::size_t ops_ = 0;
  bool begun_ = false;
};

// Starts a journal for the document (its operations are recorded from now on).
void startJournal(CsvDocument& doc);

// The outermost journaled call writes a record when it changed the
// document's history or its bytes; calls made inside it write nothing of
// their own.
template <class F>
class Journaled {
 public:
  Journaled(CsvDocument& doc, F write);
  ~Journaled();
  Journaled(const Journaled&) = delete;
  Journaled& operator=(const Journaled&) = delete;

 private:
  CsvDocument& doc_;
  F write_;
  bool outer_;
  std::uint64_t revision_;
  const void* bytes_;
};

struct JournalInfo {
  std::optional<JournalBinding> binding;  // none when the journal cannot be read at all
  std::string problem;   // "", "version", "damaged" (no readable binding), "truncated" (a bad frame later on)
  std::size_t ops = 0;   // complete op records
};
// Reads the binding and counts the op records.
JournalInfo readJournal(ByteView journal);

struct ReplayResult {
  std::size_t applied = 0;  // op records replayed
  std::size_t total = 0;    // complete op records in the journal
  // "", "truncated" (an incomplete or damaged frame), "version",
  // "mismatch" (the last op replayed left another state than it had: replay
  // again with limit = applied - 1), "unknown" (a record this build does not know).
  std::string problem;
};
// Replays at most `limit` op records on a document opened from the bound
// bytes. Transactions still open at the end are closed.
ReplayResult replayJournal(CsvDocument& doc, ByteView journal, std::size_t limit = SIZE_MAX);

}  // namespace qv
