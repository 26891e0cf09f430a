/*
 * Lower-cases UTF-16 text by reading it one code point at a time, adding a delta found through
 * two-stage tables, and writing the result back as UTF-16. ASCII skips the tables, a capital sigma
 * is decided by its neighbours, and a mapping to several code points comes from a separate list.
 * The comparison form needs no context: one table lookup per code unit. No state is kept between
 * calls.
 */
#include "text/case_map.h"

#include <algorithm>
#include <cstdint>

#include "text/case_map_tables.h"

namespace qv {
namespace {

using casemap::CodeRange;

bool inRanges(const CodeRange* ranges, std::size_t count, char32_t cp) {
  const CodeRange* end = ranges + count;
  // Finds the first range that starts above cp, so only the range before it can hold cp. This
  // relies on the ranges being sorted and disjoint; when the first range already starts above cp,
  // there is no candidate.
  const CodeRange* it = std::upper_bound(ranges, end, cp, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != ranges && cp <= (it - 1)->last;
}

bool cased(char32_t cp) { return inRanges(casemap::kCased, casemap::kCasedCount, cp); }
bool caseIgnorable(char32_t cp) { return inRanges(casemap::kCaseIgnorable, casemap::kCaseIgnorableCount, cp); }

bool highSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool lowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at i and the number of units it takes.
char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t* units) {
  const char16_t u = s[i];
  if (highSurrogate(u) && i + 1 < s.size() && lowSurrogate(s[i + 1])) {
    *units = 2;
    // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
  }
  *units = 1;
  return u;
}

// The code point that ends just before i.
char32_t codePointBefore(std::u16string_view s, std::size_t i, std::size_t* units) {
  const char16_t u = s[i - 1];
  if (lowSurrogate(u) && i >= 2 && highSurrogate(s[i - 2])) {
    *units = 2;
    return 0x10000 + ((char32_t(s[i - 2]) - 0xD800) << 10) + (char32_t(u) - 0xDC00);
  }
  *units = 1;
  return u;
}

void put(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// A capital sigma at `at` is final when a cased letter comes before it and
// none after it, case-ignorable characters in between not counting.
bool finalSigma(std::u16string_view s, std::size_t at) {
  std::size_t units = 0;
  bool before = false;
  // Walks backwards from the sigma; units is set by each read before the loop subtracts it, also
  // on continue.
  for (std::size_t i = at; i > 0; i -= units) {
    const char32_t cp = codePointBefore(s, i, &units);
    if (caseIgnorable(cp)) continue;
    before = cased(cp);
    break;
  }
  if (!before) return false;
  for (std::size_t i = at + 1; i < s.size(); i += units) {
    const char32_t cp = codePointAt(s, i, &units);
    if (caseIgnorable(cp)) continue;
    return !cased(cp);
  }
  return true;
}

constexpr char32_t kCapitalSigma = 0x03A3;

}  // namespace

// Appends after what out already holds, but the sigma rule looks only at text. The text must not
// be a view into out, because growing out could move the units still being read.
void appendLower(std::u16string_view text, std::u16string& out) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); i += units) {
    const char16_t u = text[i];
    if (u < 0x80) {
      out.push_back(u >= 'A' && u <= 'Z' ? static_cast<char16_t>(u + 32) : u);
      units = 1;
      continue;
    }
    const char32_t cp = codePointAt(text, i, &units);
    if (cp == kCapitalSigma) {
      out.push_back(finalSigma(text, i) ? u'\u03C2' : u'\u03C3');
      continue;
    }
    const std::int32_t delta = casemap::kLowerBlocks[casemap::kLowerStage1[cp >> 8]][cp & 255];
    // Values from INT32_MIN to INT32_MIN + 0xFFFF are indexes rather than deltas: INT32_MIN + 2
    // selects kLongLower[2].
    if (delta > INT32_MIN + 0xFFFF) {
      put(static_cast<char32_t>(static_cast<std::int32_t>(cp) + delta), out);
      continue;
    }
    const casemap::LongMapping& m = casemap::kLongLower[delta - INT32_MIN];
    for (std::uint8_t k = 0; k < m.length; ++k) put(m.to[k], out);
  }
}

std::u16string toLower(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  appendLower(text, out);
  return out;
}

char16_t upperUnit(char16_t u) {
  // The cast wraps the sum, which lets an unsigned entry lower the value: 0x61 + 0xFFE0 = 0x10041
  // becomes 0x41.
  return static_cast<char16_t>(u + casemap::kUpperBlocks[casemap::kUpperStage1[u >> 8]][u & 255]);
}

}  // namespace qv
