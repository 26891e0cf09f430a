#pragma once
// How the document's operations write their journal records (journal.h).
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include "document/csv_document.h"
#include "document/journal.h"

namespace qv {

template <class F>
Journaled<F>::Journaled(CsvDocument& doc, F write)
    : doc_(doc),
      write_(std::move(write)),
      outer_(doc.journalDepth++ == 0),
      revision_(doc.revision),
      bytes_(doc.u8.get()) {}

template <class F>
Journaled<F>::~Journaled() {
  --doc_.journalDepth;
  // An op that changed nothing may still have folded the pending edits into
  // the bytes, which later ops see: that is recorded too.
  if (!outer_ || !doc_.journal || (doc_.revision == revision_ && doc_.u8.get() == bytes_) ||
      std::uncaught_exceptions() > 0)
    return;
  // A fold policy other than the last recorded one is recorded first, so
  // that a replay folds as this op did.
  if (const auto policy = static_cast<std::uint8_t>(doc_.lossyFold); policy != doc_.journal->foldPolicy) {
    doc_.journal->foldPolicy = policy;
    doc_.journal->begin(JournalOp::FoldPolicy);
    doc_.journal->number(policy);
    doc_.journal->end(doc_);
  }
  if (doc_.revision == revision_) {
    doc_.journal->begin(JournalOp::Fold);
  } else {
    write_(*doc_.journal);
  }
  doc_.journal->end(doc_);
}

void journalSet(JournalWriter& j, std::size_t r, std::size_t c, std::u16string_view text);
// The rows a merge appended (the last op recorded), as their bytes.
void journalMerge(JournalWriter& j, const CsvDocument& doc);
// A list of cells as row, column pairs.
void journalCells(JournalWriter& j, const std::vector<std::uint32_t>& cells);
// Runs of rows or columns as (from, to) pairs.
void journalRuns(JournalWriter& j, std::span<const std::uint32_t> runs);

}  // namespace qv
