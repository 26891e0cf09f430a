#include "document/find.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "text/case_map.h"
#include "document/journal_hooks.h"

namespace qv {
namespace {

// Decoders under which a field whose bytes are all below 0x80 reads as
// those bytes, one character each (a Shift_JIS trail byte below 0x80 always
// follows a lead byte of 0x80 or above).
bool asciiCompatible(Encoding e) { return e == Encoding::Utf8 || e == Encoding::ShiftJis || e == Encoding::EucJp; }

bool allAscii(const std::uint8_t* p, std::size_t n) {
  // The OR of all bytes keeps bit 7 if a single byte has it: 0x41 | 0xC3 is 0xC3, so the test
  // fails. No bytes at all counts as ASCII.
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= p[i];
  return any < 0x80;
}

// A quoted field's content still has its quotes doubled.
void undoubleQuotes(std::u16string& s, std::size_t from) {
  // Compacts in place, with write never ahead of read. Each kept quote swallows one quote right
  // after it, so a""b becomes a"b and three quotes in a row become two.
  auto read = std::find(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), u'"');
  auto write = read;
  while (read != s.end()) {
    const char16_t c = *read++;
    *write++ = c;
    if (c == u'"' && read != s.end() && *read == u'"') ++read;
  }
  s.erase(write, s.end());
}

// Lower-cases one cell's text into `lower`, reusing `scratch`; or, made
// with `lower` false, gives the text as it is.
class CellLowerer {
 public:
  explicit CellLowerer(const CsvDocument& doc, bool lower = true)
      : doc_(doc), ascii_(asciiCompatible(doc.decoder)), lowerCase_(lower), body_(doc.body()) {}

  void stored(std::size_t r, std::size_t c, std::u16string& lower) {
    lower.clear();
    const std::optional<CellSpan> span = doc_.idx.span(r, c);
    if (!span || span->cEnd == span->cStart) return;
    const std::uint8_t* p = body_.data() + span->cStart;
    const std::size_t n = span->cEnd - span->cStart;
    if (ascii_ && allAscii(p, n)) {
      lower.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        lower[i] = static_cast<char16_t>(lowerCase_ && b >= 'A' && b <= 'Z' ? b + 32 : b);
      }
      if (span->quoted) undoubleQuotes(lower, 0);
      return;
    }
    scratch_.clear();
    decodeAppend(doc_.decoder, ByteView(p, n), scratch_);
    if (span->quoted) undoubleQuotes(scratch_, 0);
    if (lowerCase_) appendLower(scratch_, lower);
    else lower.swap(scratch_);
  }

 private:
  const CsvDocument& doc_;
  const bool ascii_;
  const bool lowerCase_;
  const ByteView body_;
  std::u16string scratch_;
};

// Code points that more than one Shift_JIS sequence decodes to (the NEC and
// IBM duplicates): a cell may hold either form.
const std::vector<bool>& shiftJisDuplicates() {
  static const std::vector<bool> dup = [] {
    std::vector<std::uint8_t> seen(0x10000, 0);
    std::u16string text;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (lead >= 0xA0 && lead <= 0xDF) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const std::uint8_t pair[2] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
        text.clear();
        decodeAppend(Encoding::ShiftJis, ByteView(pair, 2), text);
        if (text.size() == 1 && text[0] != 0xFFFD && seen[text[0]] < 2) ++seen[text[0]];
      }
    }
    std::vector<bool> out(0x10000, false);
    for (std::size_t u = 0; u < out.size(); ++u) out[u] = seen[u] > 1;
    return out;
  }();
  return dup;
}

// A unit no other character's lower case holds, nor its own differs: CJK
// ideographs, kana, their punctuation and ASCII other than letters and the quote.
bool caseless(char16_t u) {
  if (u >= 0x20 && u < 0x7F) return u != u'"' && !(u >= u'A' && u <= u'Z') && !(u >= u'a' && u <= u'z');
  return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
         (u >= 0xFF61 && u <= 0xFF9F);
}

// For a query of caseless characters, its bytes in the document's encoding:
// a stored cell whose content bytes do not hold them cannot match, so it is
// neither decoded nor lower-cased. In UTF-8 a cell that holds them matches
// (a valid sequence is read the same wherever it stands); in Shift_JIS they
// may start on a trail byte, so such a cell is still read.
struct BytePrefilter {
  Bytes needle;
  bool exact = false;
};

std::optional<BytePrefilter> bytePrefilter(const CsvDocument& doc, std::u16string_view q) {
  const bool utf8 = doc.decoder == Encoding::Utf8, sjis = doc.decoder == Encoding::ShiftJis;
  if ((!utf8 && !sjis) || !doc.encoder || q.empty()) return std::nullopt;
  for (const char16_t u : q) {
    if (!caseless(u)) return std::nullopt;
    if (sjis && shiftJisDuplicates()[u]) return std::nullopt;
  }
  if (doc.encoder->unrepresentableCount(q) != 0) return std::nullopt;
  return BytePrefilter{doc.encoder->encode(q), utf8};
}

bool holds(const std::uint8_t* p, std::size_t n, const Bytes& needle) {
  if (n < needle.size()) return false;
  const std::string_view hay(reinterpret_cast<const char*>(p), n);
  return hay.find(std::string_view(reinterpret_cast<const char*>(needle.data()), needle.size())) != std::string_view::npos;
}

// Whether the bytes are UTF-8 as the decoder reads them without a U+FFFD:
// no overlong form, surrogate or code point past U+10FFFF.
bool validUtf8(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

bool within(const CellPattern::Ranges& set, char32_t u) {
  const auto it = std::upper_bound(set.begin(), set.end(), u, [](char32_t v, const auto& r) { return v < r.first; });
  return it != set.begin() && u <= std::prev(it)->second;
}

// For a pattern whose matches begin with known characters, the bytes that
// can start one of them in the document's encoding (UTF-8 or Shift_JIS): a
// stored cell holding none of these bytes anywhere has no match, and is
// neither decoded nor searched. None where that would pass over too little,
// or where U+FFFD could begin a match (a broken sequence decodes to it).
std::optional<std::array<bool, 256>> patternLeadBytes(const CsvDocument& doc, const CellPattern::Ranges& first) {
  const bool utf8 = doc.decoder == Encoding::Utf8, sjis = doc.decoder == Encoding::ShiftJis;
  if (first.empty() || (!utf8 && !sjis) || within(first, 0xFFFD)) return std::nullopt;
  std::array<bool, 256> lead{};
  if (utf8) {
    const auto leadOf = [](char32_t u) {
      return u < 0x80 ? u : u < 0x800 ? 0xC0 | (u >> 6) : u < 0x10000 ? 0xE0 | (u >> 12) : 0xF0 | (u >> 18);
    };
    // Within one length of sequence the lead byte grows with the code point.
    const std::pair<char32_t, char32_t> lengths[] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x10FFFF}};
    for (const auto& [lo, hi] : first)
      for (const auto& [from, to] : lengths)
        if (lo <= to && hi >= from)
          for (char32_t b = leadOf(std::max(lo, from)); b <= leadOf(std::min(hi, to)); ++b) lead[b] = true;
  } else {
    std::u16string text;
    const auto mark = [&](const std::uint8_t* bytes, std::size_t n) {
      text.clear();
      decodeAppend(Encoding::ShiftJis, ByteView(bytes, n), text);
      if (text.size() == 1 && within(first, text[0])) lead[bytes[0]] = true;
    };
    for (int b = 0; b < 0x100; ++b) {
      const std::uint8_t one = static_cast<std::uint8_t>(b);
      mark(&one, 1);
      for (int trail = 0x40; trail <= 0xFC && b >= 0x81; ++trail) {
        const std::uint8_t pair[2] = {one, static_cast<std::uint8_t>(trail)};
        mark(pair, 2);
      }
    }
  }
  if (std::count(lead.begin(), lead.end(), true) > 192) return std::nullopt;
  return lead;
}

// A pattern's test of stored cells in their own bytes where they are the
// UTF-8 its text would be (ASCII in the encodings that read it as itself;
// valid UTF-8 in a UTF-8 document; no doubled quote), after the bytes that
// can begin a match have passed over the cells that hold none.
class StoredBytes {
 public:
  StoredBytes(const CsvDocument& doc, CellPattern& pattern)
      : pattern_(pattern),
        body_(doc.body()),
        ascii_(asciiCompatible(doc.decoder)),
        utf8_(doc.decoder == Encoding::Utf8) {
    lead_.fill(true);
    if (const auto known = patternLeadBytes(doc, pattern.firstCharacters())) lead_ = *known;
  }

  // Whether the stored cell matches; none when its text must be decoded first.
  std::optional<bool> matches(const CellSpan& span) const {
    const std::uint8_t* p = body_.data() + span.cStart;
    const std::size_t n = span.cEnd - span.cStart;
    bool hit = false;
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < n; ++i) {
      any |= p[i];
      hit |= lead_[p[i]];
    }
    if (!hit) return false;
    if (!(ascii_ && any < 0x80) && !(utf8_ && validUtf8(p, n))) return std::nullopt;
    if (span.quoted && std::memchr(p, '"', n) != nullptr) return std::nullopt;
    return pattern_.matchesUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
  }

 private:
  CellPattern& pattern_;
  const ByteView body_;
  const bool ascii_, utf8_;
  std::array<bool, 256> lead_;
};

bool matches(std::u16string_view lowerText, std::u16string_view lowerQuery) {
  return lowerText.size() >= lowerQuery.size() && lowerText.find(lowerQuery) != std::u16string_view::npos;
}

}  // namespace

CellList findCells(const CsvDocument& doc, std::u16string_view query) {
  CellList out;
  const std::u16string q = toLower(query);
  if (q.empty()) return out;
  // The overlay in row-major order, walked beside the cells.
  const std::vector<CellTexts::At> edits = doc.edits.inOrder();
  auto edit = edits.begin();
  CellLowerer lowerer(doc);
  std::u16string lower;
  const std::optional<BytePrefilter> prefilter = bytePrefilter(doc, q);
  const ByteView body = doc.body();
  const std::size_t rows = doc.rows(), cols = doc.cols();
  for (std::size_t r = 0; r < rows; ++r) {
    // Cells past a short row's end are empty and never match, unless edited.
    const std::size_t stored = std::min(doc.idx.fieldCount(r), cols);
    for (std::size_t c = 0; c < cols; ++c) {
      while (edit != edits.end() && (edit->r < r || (edit->r == r && edit->c < c))) ++edit;
      if (edit != edits.end() && edit->r == r && edit->c == c) {
        lower.clear();
        appendLower(edit->text, lower);
      } else if (c < stored) {
        if (prefilter) {
          const CellSpan span = *doc.idx.span(r, c);
          if (!holds(body.data() + span.cStart, span.cEnd - span.cStart, prefilter->needle)) continue;
          if (prefilter->exact) {
            out.push_back(static_cast<std::uint32_t>(r));
            out.push_back(static_cast<std::uint32_t>(c));
            continue;
          }
        }
        lowerer.stored(r, c, lower);
      } else {
        if (edit == edits.end() || edit->r != r) break;
        continue;
      }
      if (matches(lower, q)) {
        out.push_back(static_cast<std::uint32_t>(r));
        out.push_back(static_cast<std::uint32_t>(c));
      }
    }
  }
  return out;
}

std::u16string replaceLiteral(std::u16string_view text, std::u16string_view find, std::u16string_view replacement) {
  const std::size_t n = find.size();
  if (n == 0 || text.size() < n) return std::u16string(text);
  std::u16string upperFind(n, u'\0');
  // Mapping unit by unit keeps the length at n, so positions found are valid in the original text.
  for (std::size_t k = 0; k < n; ++k) upperFind[k] = upperUnit(find[k]);
  std::u16string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i + n <= text.size();) {
    std::size_t k = 0;
    while (k < n && upperUnit(text[i + k]) == upperFind[k]) ++k;
    if (k < n) {
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out.append(replacement);
    // Resumes after the match, so the replacement is never searched: "aaa" with "aa" replaced by
    // "b" gives "ba".
    i += n;
    copied = i;
  }
  // A match sets `copied` to at least n, so zero means none was found.
  if (copied == 0) return std::u16string(text);
  out.append(text.substr(copied));
  return out;
}

ReplaceResult replaceInCells(CsvDocument& doc, const CellList& cells, std::u16string_view find,
                             std::u16string_view replacement) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::Replace);
    j.text(find);
    j.text(replacement);
    journalCells(j, cells);
  });
  ReplaceResult result;
  const std::u16string q = toLower(find);
  if (q.empty()) return result;
  std::u16string text, lower;
  doc.transact([&] {
    for (std::size_t i = 0; i + 1 < cells.size(); i += 2) {
      const std::size_t r = cells[i], c = cells[i + 1];
      text.clear();
      doc.appendGet(r, c, text);
      std::u16string next = replaceLiteral(text, find, replacement);
      if (next != text && doc.canHoldEdit(r, c)) {
        doc.set(r, c, next);
        ++result.written;
        text = std::move(next);
      }
      lower.clear();
      appendLower(text, lower);
      if (matches(lower, q)) {
        result.matches.push_back(cells[i]);
        result.matches.push_back(cells[i + 1]);
      }
    }
  });
  return result;
}

FindResult findCells(const CsvDocument& doc, std::u16string_view query, FindOptions options, CellArea area) {
  const bool whole = area.r0 == 0 && area.c0 == 0 && area.r1 >= doc.rows() && area.c1 >= doc.cols();
  FindResult result;
  if (!options.any() && whole) {
    result.cells = findCells(doc, query);
    return result;
  }
  CellPattern pattern(query, options);
  if (!pattern.error().empty()) {
    result.error = pattern.error();
    return result;
  }
  if (pattern.empty()) return result;
  const std::vector<CellTexts::At> edits = doc.edits.inOrder();
  auto edit = edits.begin();
  CellLowerer reader(doc, false);
  std::u16string text;
  const std::optional<StoredBytes> inBytes =
      options.regex ? std::optional<StoredBytes>(std::in_place, doc, pattern) : std::nullopt;
  const auto list = [&](std::size_t r, std::size_t c) {
    result.cells.push_back(static_cast<std::uint32_t>(r));
    result.cells.push_back(static_cast<std::uint32_t>(c));
  };
  const std::size_t rows = doc.rows(), cols = doc.cols();
  const std::size_t r1 = std::min(area.r1, rows - (rows > 0)), c1 = std::min(area.c1, cols - (cols > 0));
  if (rows == 0 || cols == 0 || area.r0 > r1 || area.c0 > c1) return result;
  for (std::size_t r = area.r0; r <= r1; ++r) {
    const std::size_t stored = std::min(doc.idx.fieldCount(r), cols);
    for (std::size_t c = area.c0; c <= c1; ++c) {
      while (edit != edits.end() && (edit->r < r || (edit->r == r && edit->c < c))) ++edit;
      if (edit != edits.end() && edit->r == r && edit->c == c) {
        text.assign(edit->text);
      } else if (c < stored) {
        if (inBytes) {
          if (const std::optional<bool> got = inBytes->matches(*doc.idx.span(r, c))) {
            if (*got) list(r, c);
            continue;
          }
        }
        reader.stored(r, c, text);
      } else {
        // Empty cells never match.
        if (edit == edits.end() || edit->r != r) break;
        continue;
      }
      if (pattern.matches(text)) list(r, c);
    }
  }
  result.skipped = pattern.skipped();
  return result;
}

ReplaceResult replaceInCells(CsvDocument& doc, const CellList& cells, std::u16string_view find,
                             std::u16string_view replacement, FindOptions options) {
  if (!options.any()) return replaceInCells(doc, cells, find, replacement);
  ReplaceResult result;
  CellPattern pattern(find, options);
  result.error = pattern.error();
  if (!result.error.empty() || pattern.empty()) return result;
  std::u16string text, next;
  doc.transact([&] {
    for (std::size_t i = 0; i + 1 < cells.size(); i += 2) {
      const std::size_t r = cells[i], c = cells[i + 1];
      text.clear();
      doc.appendGet(r, c, text);
      const std::size_t skippedBefore = pattern.skipped();
      if (pattern.replace(text, replacement, next) && doc.canHoldEdit(r, c)) {
        doc.set(r, c, next);
        ++result.written;
        text.swap(next);
      }
      if (pattern.matches(text)) {
        result.matches.push_back(cells[i]);
        result.matches.push_back(cells[i + 1]);
      }
      if (pattern.skipped() != skippedBefore) ++result.skipped;
    }
  });
  return result;
}

}  // namespace qv
