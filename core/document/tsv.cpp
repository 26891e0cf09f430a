#include "document/tsv.h"

#include <algorithm>

#include "document/csv_document.h"
#include "document/journal_hooks.h"

namespace qv {

namespace {

bool endsValue(char16_t ch) { return ch == u'\t' || ch == u'\r' || ch == u'\n'; }

// Whether whole rows can be decoded in one go: no cell shows an edited text,
// and the decoder reads a delimiter character exactly where the index ends a
// field (an incomplete character before a delimiter then reads as one
// replacement character, exactly as it does at the end of its own field).
// UTF-8 and EUC-JP never use an ASCII byte inside a character; Shift_JIS uses
// 0x40 and above as a second byte, and its index pairs bytes as the decoder
// does (see Dialect).
bool rowsDecodeWhole(const CsvDocument& doc) {
  const std::uint8_t delim = doc.idx.delim();
  if (!doc.edits.empty() || delim >= 0x80) return false;
  return doc.decoder == Encoding::Utf8 || doc.decoder == Encoding::EucJp ||
         (doc.decoder == Encoding::ShiftJis && doc.idx.dialect().shiftJis);
}

// Row r's values, every column of a document of `cols` columns, appended as
// one TSV line from one decode of the row's bytes; false (nothing appended)
// when the row is short or a value needs quotes (or held them in the file).
bool appendWholeRow(const CsvDocument& doc, std::size_t r, std::size_t cols, std::u16string& out) {
  const std::optional<CellSpan> first = doc.idx.span(r, 0), last = doc.idx.span(r, cols - 1);
  if (!first || !last || doc.idx.fieldCount(r) != cols) return false;
  const std::size_t from = out.size();
  decodeAppend(doc.decoder, doc.body().subspan(first->start, last->end - first->start), out);
  // Without quotes every delimiter ends a value.
  const char16_t delim = doc.idx.delim();
  for (std::size_t i = from; i < out.size(); ++i) {
    char16_t& ch = out[i];
    if (ch == delim) {
      ch = u'\t';
    } else if (endsValue(ch) || ch == u'"' || (ch == u'\uFEFF' && i > from && out[i - 1] == u'\t')) {
      // A field that begins with a byte-order mark's bytes reads without it
      // when decoded alone, as get reads it: that row goes cell by cell.
      out.resize(from);
      return false;
    }
  }
  return true;
}

}  // namespace

bool needsTsvQuote(std::u16string_view value) {
  return std::any_of(value.begin(), value.end(), [](char16_t ch) { return endsValue(ch) || ch == u'"'; });
}

void appendTsvValue(std::u16string& out, std::u16string_view value) {
  if (!needsTsvQuote(value)) {
    out += value;
    return;
  }
  out += u'"';
  for (char16_t ch : value) {
    out += ch;
    if (ch == u'"') out += u'"';
  }
  out += u'"';
}

std::u16string toTsv(const TsvRows& rows) {
  std::u16string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += u"\r\n";
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      if (j) out += u'\t';
      appendTsvValue(out, rows[i][j]);
    }
  }
  return out += u"\r\n";
}

TsvReader::TsvReader(std::u16string_view text) : text_(text) {
  // One line ending at the end closes the last row rather than starting one.
  if (text_.ends_with(u"\r\n"))
    text_.remove_suffix(2);
  else if (text_.ends_with(u'\n') || text_.ends_with(u'\r'))
    text_.remove_suffix(1);
}

bool TsvReader::next(std::size_t& row, std::size_t& col, std::u16string_view& value) {
  if (done_) return false;
  row = row_;
  col = col_;
  const std::size_t n = text_.size();
  const auto plainRun = [&] {
    const std::size_t from = at_;
    while (at_ < n && !endsValue(text_[at_])) ++at_;
    return text_.substr(from, at_ - from);
  };
  if (at_ < n && text_[at_] == u'"') {
    // Quoted: TABs and line breaks belong to the value, a doubled quote is
    // one quote, and after the closing quote the rest of the field is taken
    // as it stands (quotes included). Unclosed, it runs to the end.
    scratch_.clear();
    ++at_;
    while (at_ < n) {
      const std::size_t quote = std::min(text_.find(u'"', at_), n);
      scratch_.append(text_.substr(at_, quote - at_));
      at_ = quote;
      if (at_ == n) break;
      if (at_ + 1 < n && text_[at_ + 1] == u'"') {
        scratch_ += u'"';
        at_ += 2;
        continue;
      }
      ++at_;
      scratch_ += plainRun();
      break;
    }
    value = scratch_;
  } else {
    value = plainRun();
  }
  if (at_ >= n) {
    done_ = true;
  } else if (text_[at_] == u'\t') {
    ++at_;
    ++col_;
  } else {
    if (text_[at_] == u'\r' && at_ + 1 < n && text_[at_ + 1] == u'\n') ++at_;
    ++at_;
    ++row_;
    col_ = 0;
  }
  return true;
}

TsvRows parseTsv(std::u16string_view text) {
  TsvRows rows;
  TsvReader reader(text);
  std::size_t r, c;
  std::u16string_view value;
  while (reader.next(r, c, value)) {
    if (c == 0) rows.emplace_back();
    rows.back().emplace_back(value);
  }
  return rows;
}

std::u16string copyTsv(const CsvDocument& doc, IndexRuns rows, IndexRuns cols) {
  std::u16string out, cell;
  // Room for about the text of the cells copied, as the share of their rows'
  // bytes that the columns copied hold, so that the text seldom grows.
  std::size_t rowBytes = 0, rowCount = 0, colCount = 0;
  for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
    if (rows[i + 1] <= rows[i]) continue;
    rowBytes += doc.rowStart(rows[i + 1]) - doc.rowStart(rows[i]);
    rowCount += rows[i + 1] - rows[i];
  }
  for (std::size_t j = 0; j + 1 < cols.size(); j += 2) colCount += cols[j + 1] > cols[j] ? cols[j + 1] - cols[j] : 0;
  if (doc.cols() > 0) out.reserve(rowBytes / doc.cols() * std::min(colCount, doc.cols()) + 2 * rowCount);
  // Every column, in one run: rows are decoded whole where they allow it.
  const bool wholeRows = doc.cols() > 0 && cols.size() == 2 && cols[0] == 0 && cols[1] == doc.cols() && rowsDecodeWhole(doc);
  bool firstRow = true;
  for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
    for (std::size_t r = rows[i]; r < rows[i + 1]; ++r) {
      if (!firstRow) out += u"\r\n";
      firstRow = false;
      if (wholeRows && appendWholeRow(doc, r, doc.cols(), out)) continue;
      bool firstCol = true;
      for (std::size_t j = 0; j + 1 < cols.size(); j += 2) {
        for (std::size_t c = cols[j]; c < cols[j + 1]; ++c) {
          if (!firstCol) out += u'\t';
          firstCol = false;
          // Decoded straight into the text; the rare value that needs
          // quotes is taken out again and put back quoted.
          const std::size_t from = out.size();
          doc.appendGet(r, c, out);
          if (needsTsvQuote(std::u16string_view(out).substr(from))) {
            cell.assign(out, from);
            out.resize(from);
            appendTsvValue(out, cell);
          }
        }
      }
    }
  }
  return out += u"\r\n";
}

namespace {

// The numbers the runs include, in order, below `limit`, at most `most` of them.
std::vector<std::uint32_t> included(IndexRuns runs, std::size_t limit, std::size_t most) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 1 < runs.size() && out.size() < most; i += 2)
    for (std::size_t k = runs[i]; k < std::min<std::size_t>(runs[i + 1], limit) && out.size() < most; ++k)
      out.push_back(static_cast<std::uint32_t>(k));
  return out;
}

// The values and line breaks of the text: as many values and rows as it can hold.
std::size_t valuesIn(std::u16string_view text, std::size_t* lines) {
  std::size_t values = 1;
  *lines = 1;
  for (char16_t ch : text) {
    values += ch == u'\t' || ch == u'\n' || ch == u'\r';
    *lines += ch == u'\n' || ch == u'\r';
  }
  return values;
}

}  // namespace

PasteOutcome pasteTsv(CsvDocument& doc, std::size_t row, std::size_t col, std::u16string_view text) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::Paste);
    j.number(row);
    j.number(col);
    j.text(text);
  });
  const std::uint32_t rows[2] = {static_cast<std::uint32_t>(std::min(row, doc.rows())), static_cast<std::uint32_t>(doc.rows())};
  const std::uint32_t cols[2] = {static_cast<std::uint32_t>(std::min(col, doc.cols())), static_cast<std::uint32_t>(doc.cols())};
  return pasteTsvInto(doc, rows, cols, text);
}

PasteOutcome pasteTsvInto(CsvDocument& doc, IndexRuns rowRuns, IndexRuns colRuns, std::u16string_view text) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::PasteRuns);
    journalRuns(j, rowRuns);
    journalRuns(j, colRuns);
    j.text(text);
  });
  PasteOutcome out;
  std::size_t lines;
  const std::size_t values = valuesIn(text, &lines);
  const std::vector<std::uint32_t> rowAt = included(rowRuns, doc.rows(), lines);
  const std::vector<std::uint32_t> colAt = included(colRuns, doc.cols(), values);
  // Room for every value that can land in the document (each ends at a TAB
  // or a line break, or at the end), so that a large block does not grow the
  // overlay and the record step by step.
  const std::size_t landing = std::min(values, rowAt.size() * colAt.size());
  doc.edits.reserve(landing, text.size());
  doc.dirtyCells.reserve(doc.dirtyCells.size() + landing);
  CellEdits cells;
  cells.cells.reserve(landing);
  // The old texts and the new ones; about as many bytes as they have units.
  cells.texts.reserve(2 * text.size());
  cells.bytes.reserve(text.size());
  std::size_t i, j;
  std::u16string_view value;
  TsvReader reader(text);
  while (reader.next(i, j, value)) {
    out.rows = i + 1;
    out.width = std::max(out.width, j + 1);
    if (i < rowAt.size() && j < colAt.size() && doc.writeCell(cells, rowAt[i], colAt[j], value)) ++out.changed;
  }
  doc.recordCells(std::move(cells));
  return out;
}

std::size_t clearBlock(CsvDocument& doc, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1,
                       bool oneStep) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::Clear);
    for (std::size_t v : {r0, r1, c0, c1}) j.number(v);
    j.number(oneStep);
  });
  const auto bound = [](std::size_t v, std::size_t n) { return static_cast<std::uint32_t>(std::min(v, n)); };
  const std::uint32_t rows[2] = {bound(r0, doc.rows()), bound(r1 + 1, doc.rows())};
  const std::uint32_t cols[2] = {bound(c0, doc.cols()), bound(c1 + 1, doc.cols())};
  return clearRuns(doc, rows, cols, oneStep);
}

std::size_t clearRuns(CsvDocument& doc, IndexRuns rowRuns, IndexRuns colRuns, bool oneStep) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::ClearRuns);
    journalRuns(j, rowRuns);
    journalRuns(j, colRuns);
    j.number(oneStep);
  });
  std::size_t changed = 0;
  CellEdits cells;
  const std::size_t rows = doc.rows(), cols = doc.cols();
  for (std::size_t i = 0; i + 1 < rowRuns.size(); i += 2) {
    for (std::size_t r = rowRuns[i]; r < std::min<std::size_t>(rowRuns[i + 1], rows); ++r) {
      for (std::size_t j = 0; j + 1 < colRuns.size(); j += 2) {
        for (std::size_t c = colRuns[j]; c < std::min<std::size_t>(colRuns[j + 1], cols); ++c) {
          if (!doc.writeCell(cells, r, c, u"")) continue;
          ++changed;
          if (oneStep) continue;
          doc.recordCells(std::move(cells));
          cells = {};
        }
      }
    }
  }
  if (oneStep) doc.recordCells(std::move(cells));
  return changed;
}

}  // namespace qv
