/*
 * Appends rows by building one block of bytes and committing it as a single splice at the end of
 * the body. mergeCsv checks that the two documents fit, folds pending edits, then copies the rows;
 * mergeRowBytes takes a block already built and goes straight to the fold and the commit.
 */
#include "document/merge.h"

#include <algorithm>

#include "document/journal_hooks.h"
#include "document/structural.h"

namespace qv {

std::optional<std::string> mergeProblem(const CsvDocument& doc, const CsvDocument& other) {
  if (doc.enc.name != other.enc.name)
    return "エンコーディングが違います（このファイル: " + doc.enc.label + " / 追加側: " + other.enc.label + "）";
  // The appended bytes are never re-delimited: their fields would not be the document's.
  if (doc.delimiter() != other.delimiter())
    return "区切り文字が違います（このファイル: " + delimiterLabel(doc.delimiter()) + " / 追加側: " +
           delimiterLabel(other.delimiter()) + "）";
  if (doc.cols() != other.cols())
    return "列数が一致しません（このファイル: " + std::to_string(doc.cols()) + "列 / 追加側: " +
           std::to_string(other.cols()) + "列）";
  // Rows appended after a quote that is never closed would become part of that field.
  if (endsInOpenQuote(doc) && other.rows() > 0)
    return "このファイルの最後の行は引用符が閉じていないため、行を追加できません";
  return std::nullopt;
}

MergeResult mergeCsv(CsvDocument& doc, const CsvDocument& other, std::int64_t leaveOut) {
  // Declared first so that its destructor runs last, when the commit is done and journalMerge can
  // read the op from the document.
  const Journaled journaled(doc, [&](JournalWriter& j) { journalMerge(j, doc); });
  MergeResult result;
  if (std::optional<std::string> problem = mergeProblem(doc, other)) {
    result.problem = std::move(*problem);
    return result;
  }
  if (!foldPending(doc)) {
    // A refused fold (doc.foldRefusal) appends nothing and is no failure of memory.
    result.outOfMemory = !doc.foldRefusal;
    return result;
  }
  // Row count, body and end position are read only after the fold, which may replace the bytes
  // they describe.
  const std::size_t rowsBefore = doc.rows();
  const ByteView body = doc.body();
  const Bytes eol = doc.eolBytes();
  const auto pos = static_cast<std::uint32_t>(body.size());
  Bytes inserted;
  // Without a final line break, the first appended row would run on into the last one.
  if (!body.empty() && body.back() != '\n' && body.back() != '\r') inserted = eol;
  const ByteView theirs = other.body();
  // A negative leaveOut counts as 0; one past the end leaves no rows to append.
  for (std::size_t r = std::size_t(std::clamp<std::int64_t>(leaveOut, 0, std::int64_t(other.rows())));
       r < other.rows(); ++r) {
    const std::size_t n = other.idx.fieldCount(r);
    // The end of the last field leaves out the row's own line break; the document's is added
    // instead.
    const std::uint32_t from = other.rowStart(r), to = other.idx.span(r, n - 1)->end;
    if (from == to) {
      // An empty row right after a CR would join it as one CR LF line break.
      const int prev = !inserted.empty() ? inserted.back() : pos > 0 ? body[pos - 1] : -1;
      if (prev == '\r' && eol[0] == '\n') inserted.insert(inserted.end(), {'"', '"'});
    }
    inserted.insert(inserted.end(), theirs.begin() + from, theirs.begin() + to);
    inserted.insert(inserted.end(), eol.begin(), eol.end());
    ++result.appended;
  }
  // Leaves before the commit, so that no undo step is made for nothing.
  if (result.appended == 0) return result;
  EditOp op;
  op.splices.push_back(RecordedSplice{pos, {}, std::move(inserted)});
  // With 10 rows here, 4 there and leaveOut 1, this is a shift of 3 at row 10.
  op.shifts = {DirtyShift{'r', std::int64_t(rowsBefore), std::int64_t(result.appended)}};
  if (!commitOp(doc, std::move(op))) {
    result.appended = 0;
    result.outOfMemory = true;
  }
  return result;
}

// Adds no line break of its own: the block already begins with one if the merge needed it. `rows`
// must be the number of rows in the block, as it is not counted here.
bool mergeRowBytes(CsvDocument& doc, Bytes inserted, std::size_t rows) {
  const Journaled journaled(doc, [&](JournalWriter& j) { journalMerge(j, doc); });
  if (inserted.empty() || !foldPending(doc)) return false;
  EditOp op;
  op.splices.push_back(RecordedSplice{static_cast<std::uint32_t>(doc.body().size()), {}, std::move(inserted)});
  op.shifts = {DirtyShift{'r', std::int64_t(doc.rows()), std::int64_t(rows)}};
  return commitOp(doc, std::move(op));
}

}  // namespace qv
