#include "document/filter.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "document/csv_document.h"
#include "document/pattern.h"
#include "document/structural.h"
#include "text/case_map.h"

namespace qv {

FilterOp filterOpNamed(std::string_view name) {
  if (name == "equals") return FilterOp::Equals;
  if (name == "empty") return FilterOp::Empty;
  if (name == "nonempty") return FilterOp::NonEmpty;
  if (name == "notcontains") return FilterOp::NotContains;
  if (name == "regex") return FilterOp::Regex;
  if (name == "gt") return FilterOp::Gt;
  if (name == "ge") return FilterOp::Ge;
  if (name == "lt") return FilterOp::Lt;
  if (name == "le") return FilterOp::Le;
  if (name == "range") return FilterOp::Range;
  if (name == "values") return FilterOp::Values;
  return FilterOp::Contains;
}

namespace {

// Encodings in which a byte below 0x80 is always the character of the same
// number, so that a cell of such bytes can be read without decoding.
bool asciiTransparent(Encoding e) {
  return e == Encoding::Utf8 || e == Encoding::ShiftJis || e == Encoding::EucJp;
}

bool isAscii(std::u16string_view text) {
  for (const char16_t u : text)
    if (u >= 0x80) return false;
  return true;
}

bool isAscii(ByteView bytes) {
  std::uint8_t any = 0;
  for (const std::uint8_t b : bytes) any |= b;
  return any < 0x80;
}

// One condition, with its value prepared for both forms a cell takes.
struct Test {
  FilterOp op;
  std::size_t col;
  std::u16string value;        // as given (equals)
  std::u16string lowered;      // in lower case (contains)
  bool asciiValue;             // value holds only ASCII
  std::string asciiBytes;      // value, or its lower case for contains, as bytes when ASCII
  std::unordered_map<std::size_t, std::u16string_view> edited;  // row -> overlay text in this column
  // The other ops' prepared values.
  std::shared_ptr<CellPattern> pattern;
  std::optional<double> lo, hi;
  std::unordered_set<std::u16string> values;
};

bool isNumericOp(FilterOp op) {
  return op == FilterOp::Gt || op == FilterOp::Ge || op == FilterOp::Lt || op == FilterOp::Le || op == FilterOp::Range;
}

// The tests that need the text itself, not its lower case or its bytes.
bool passesText(std::u16string_view text, const Test& t) {
  switch (t.op) {
    case FilterOp::Regex: return t.pattern->matches(text);
    case FilterOp::Values: return t.values.count(std::u16string(text)) != 0;
    default: break;
  }
  if (!t.lo) return false;
  const std::optional<double> n = leadingNumber(text);
  if (!n) return false;
  switch (t.op) {
    case FilterOp::Gt: return *n > *t.lo;
    case FilterOp::Ge: return *n >= *t.lo;
    case FilterOp::Lt: return *n < *t.lo;
    case FilterOp::Le: return *n <= *t.lo;
    default: return t.hi && *n >= *t.lo && *n <= *t.hi;
  }
}

// The cell's text as the grid shows it, read the cheap way when it can be:
// ASCII bytes straight from the buffer (quotes unescaped), otherwise decoded.
class CellReader {
 public:
  explicit CellReader(const CsvDocument& doc)
      : doc_(doc), body_(doc.body()), ascii_(asciiTransparent(doc.decoder)) {}

  // True with `bytes` set for an ASCII cell; false with `text` set otherwise.
  bool read(std::size_t row, const Test& t, std::string_view& bytes, std::u16string_view& text) {
    if (!t.edited.empty()) {
      const auto it = t.edited.find(row);
      if (it != t.edited.end()) {
        text = it->second;
        return false;
      }
    }
    const std::optional<CellSpan> span = doc_.idx.span(row, t.col);
    if (!span) {
      bytes = {};
      return true;
    }
    const ByteView content = body_.subspan(span->cStart, span->cEnd - span->cStart);
    if (ascii_ && isAscii(content)) {
      const auto* chars = reinterpret_cast<const char*>(content.data());
      bytes = std::string_view(chars, content.size());
      if (span->quoted && bytes.find('"') != std::string_view::npos) {
        // "" reads as ", from the left.
        bytesBuf_.clear();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          bytesBuf_.push_back(bytes[i]);
          if (bytes[i] == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') ++i;
        }
        bytes = bytesBuf_;
      }
      return true;
    }
    textBuf_.clear();
    doc_.appendCellText(row, t.col, textBuf_);
    text = textBuf_;
    return false;
  }

 private:
  const CsvDocument& doc_;
  ByteView body_;
  bool ascii_;
  std::string bytesBuf_;
  std::u16string textBuf_;
};

class Evaluator {
 public:
  explicit Evaluator(const CsvDocument& doc) : reader_(doc) {}

  bool passes(std::size_t row, const Test& t) {
    std::string_view bytes;
    std::u16string_view text;
    const bool ascii = reader_.read(row, t, bytes, text);
    if (t.op >= FilterOp::Regex) {
      // An ASCII cell's bytes are already the UTF-8 the pattern reads.
      if (ascii && t.op == FilterOp::Regex) return t.pattern->matchesUtf8(bytes);
      if (ascii) {
        wideBuf_.assign(bytes.begin(), bytes.end());
        text = wideBuf_;
      }
      return passesText(text, t);
    }
    if (ascii) return passesAscii(bytes, t);
    switch (t.op) {
      case FilterOp::Empty: return text.empty();
      case FilterOp::NonEmpty: return !text.empty();
      case FilterOp::Equals: return text == t.value;
      default: break;
    }
    if (t.lowered.empty()) return true;
    lowerBuf_.clear();
    appendLower(text, lowerBuf_);
    return lowerBuf_.find(t.lowered) != std::u16string::npos;
  }

 private:
  bool passesAscii(std::string_view bytes, const Test& t) {
    switch (t.op) {
      case FilterOp::Empty: return bytes.empty();
      case FilterOp::NonEmpty: return !bytes.empty();
      case FilterOp::Equals: return t.asciiValue && bytes == t.asciiBytes;
      default: break;
    }
    // The lower case of ASCII text is ASCII, so a value with anything else
    // in its lower case cannot be in it.
    if (!t.asciiValue) return false;
    if (t.asciiBytes.empty()) return true;
    if (bytes.size() < t.asciiBytes.size()) return false;
    asciiBuf_.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char b = bytes[i];
      asciiBuf_[i] = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b;
    }
    return std::string_view(asciiBuf_).find(t.asciiBytes) != std::string_view::npos;
  }

  CellReader reader_;
  std::u16string wideBuf_;
  std::string asciiBuf_;
  std::u16string lowerBuf_;
};

// Overlay texts of the conditions' columns, by row, so that each row costs a
// lookup only in a column that has edits.
void collectEdits(const CsvDocument& doc, std::vector<Test>& tests) {
  doc.edits.forEach([&](CellKey key, std::u16string_view text) {
    for (Test& t : tests)
      if (t.col == keyCol(key)) t.edited.emplace(keyRow(key), text);
  });
}

Test prepare(const FilterCondition& c) {
  const bool contains = c.op == FilterOp::Contains || c.op == FilterOp::NotContains;
  Test t{contains ? FilterOp::Contains : c.op, c.col, c.value, contains ? toLower(c.value) : std::u16string(), false, {}, {},
         nullptr, std::nullopt, std::nullopt, {}};
  if (c.op == FilterOp::Regex) t.pattern = std::make_shared<CellPattern>(c.value, FindOptions{.regex = true});
  if (isNumericOp(c.op)) {
    t.lo = leadingNumber(c.value);
    if (c.op == FilterOp::Range) t.hi = leadingNumber(c.value2);
  }
  if (c.op == FilterOp::Values) t.values.insert(c.values.begin(), c.values.end());
  const std::u16string& asBytes = c.op == FilterOp::Contains ? t.lowered : t.value;
  t.asciiValue = isAscii(asBytes);
  if (t.asciiValue) t.asciiBytes.assign(asBytes.begin(), asBytes.end());
  return t;
}

}  // namespace

std::vector<std::uint32_t> rejectedRows(const CsvDocument& doc, const std::vector<FilterCondition>& conditions,
                                        std::size_t headerRows) {
  const std::size_t rows = doc.rows();
  std::vector<std::uint32_t> words((rows + 31) / 32, 0);
  if (conditions.empty()) return words;
  std::vector<Test> tests;
  tests.reserve(conditions.size());
  for (const FilterCondition& c : conditions) tests.push_back(prepare(c));
  if (!doc.edits.empty()) collectEdits(doc, tests);
  // "notcontains" is "contains" with the answer turned round.
  std::vector<bool> negate;
  for (const FilterCondition& c : conditions) negate.push_back(c.op == FilterOp::NotContains);
  Evaluator eval(doc);
  for (std::size_t r = headerRows; r < rows; ++r) {
    for (std::size_t k = 0; k < tests.size(); ++k) {
      if (eval.passes(r, tests[k]) == negate[k]) {
        words[r >> 5] |= std::uint32_t{1} << (r & 31);
        break;
      }
    }
  }
  return words;
}

}  // namespace qv
