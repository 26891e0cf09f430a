// The reference reader: the indexing rules written out one byte at a time.
// It is slow and obvious on purpose; the fast scanners must agree with it on
// every input (tests and the fuzzer compare them).
#include "csv/csv_index.h"

#include "encoding/decode.h"

namespace qv {

PlainIndex indexCsvPlain(ByteView body, Dialect dialect) {
  PlainIndex out;
  const std::uint8_t delim = dialect.delim;
  out.delim = delim;
  out.shiftJis = dialect.shiftJis;
  const std::size_t n = body.size();
  const auto at = [&](std::size_t i) { return body[i]; };
  const auto endsField = [&](std::uint8_t c) { return c == delim || c == '\r' || c == '\n'; };
  // Moves p to the byte that ends the unquoted bytes from p on. In Shift_JIS
  // a delimiter byte that reads as the second byte of a character ends nothing.
  const auto skipUnquoted = [&](std::size_t& p) {
    std::uint8_t lead = 0;
    while (p < n) {
      const std::uint8_t c = at(p);
      const bool second = lead != 0 && c == delim && shiftJisPairReads(lead, c);
      if (lead != 0) {
        lead = 0;  // whatever c is, it is read as a byte after a lead, or again on its own, never as a lead
      } else if (dialect.pairs() && isShiftJisLead(c)) {
        lead = c;
      }
      if (!second && endsField(c)) return;
      ++p;
    }
  };
  bool eolSet = false;
  std::vector<CellSpan> row;
  std::size_t p = 0;
  while (p < n) {
    CellSpan span;
    span.start = static_cast<std::uint32_t>(p);
    if (at(p) == '"') {
      span.quoted = true;
      span.cStart = static_cast<std::uint32_t>(p + 1);
      ++p;
      bool closed = false;
      while (p < n) {
        if (at(p) == '"') {
          if (p + 1 < n && at(p + 1) == '"') {
            p += 2;
            continue;
          }
          span.cEnd = static_cast<std::uint32_t>(p);
          ++p;
          closed = true;
          break;
        }
        ++p;
      }
      if (!closed) span.cEnd = static_cast<std::uint32_t>(n);
      skipUnquoted(p);
    } else {
      span.cStart = span.start;
      skipUnquoted(p);
      span.cEnd = static_cast<std::uint32_t>(p);
    }
    span.end = static_cast<std::uint32_t>(p);
    row.push_back(span);

    if (p == n) {
      out.rows.push_back(std::move(row));
      row.clear();
    } else if (at(p) == delim) {
      ++p;
      if (p == n) {
        const auto e = static_cast<std::uint32_t>(n);
        row.push_back(CellSpan{e, e, false, e, e});
        out.rows.push_back(std::move(row));
        row.clear();
      }
    } else {
      Eol kind = Eol::Lf;
      if (at(p) == '\r') {
        ++p;
        kind = Eol::Cr;
        if (p < n && at(p) == '\n') {
          ++p;
          kind = Eol::Crlf;
        }
      } else {
        ++p;
      }
      if (!eolSet) {
        out.eol = kind;
        eolSet = true;
      }
      out.rows.push_back(std::move(row));
      row.clear();
    }
  }
  return out;
}

PlainIndex expand(const CsvIndex& index) {
  PlainIndex out;
  out.eol = index.eol();
  out.delim = index.delim();
  out.shiftJis = index.dialect().shiftJis;
  out.rows.resize(index.rows());
  for (std::size_t r = 0; r < index.rows(); ++r) {
    for (std::size_t c = 0; c < index.fieldCount(r); ++c) out.rows[r].push_back(*index.span(r, c));
  }
  return out;
}

}  // namespace qv
