#pragma once
// Appending the rows of another file to the end of a document, each with its
// exact bytes; only the line breaks after them are new.
#include <cstdint>
#include <optional>
#include <string>

#include "document/csv_document.h"

namespace qv {

// Why the other document cannot be appended to this one, or none.
std::optional<std::string> mergeProblem(const CsvDocument& doc, const CsvDocument& other);

struct MergeResult {
  std::size_t appended = 0;  // rows appended
  std::string problem;       // set when nothing could be appended for that reason
  bool outOfMemory = false;
};

// Appends the rows of `other` after leaving out its first `leaveOut` rows, as
// one undo step. The other document is only read.
MergeResult mergeCsv(CsvDocument& doc, const CsvDocument& other, std::int64_t leaveOut = 1);
// Appends rows whose bytes (each row's bytes and line break) a merge made,
// as that merge did: what a journal keeps of a merge. False when nothing
// was appended.
bool mergeRowBytes(CsvDocument& doc, Bytes inserted, std::size_t rows);

}  // namespace qv
