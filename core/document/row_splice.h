#pragma once
// Rows of given bytes put in and rows taken out, anywhere in a document, as
// one recorded splice op: the way a merge brings another file's rows in with
// their own bytes. Only line breaks (the document's own) are new, and an
// empty row is written as an empty quoted field where it would otherwise not
// read as a row (see structural.cpp).
#include <cstddef>
#include <vector>

#include "document/structural.h"

namespace qv {

struct RowsBefore {
  std::size_t before = 0;  // the row they go in front of; rows() for the end
  std::vector<Bytes> rows;  // each row's bytes, without a line break
};

// `deleted` ascending, `inserted` ascending by `before`, all numbered as the
// document stands. Rows put in front of a deleted row take its place. Meant
// for a document without edited cells: their marks are not moved. Unchanged
// when nothing is to be done, or when rows would go after a last field whose
// quote is never closed (they would become part of it).
Outcome spliceRows(CsvDocument& doc, const std::vector<std::size_t>& deleted, const std::vector<RowsBefore>& inserted);

}  // namespace qv
