/*
 * Lower-cases UTF-16 text one code point at a time. ASCII is handled directly; a capital sigma is
 * then judged by its neighbours, and everything else is looked up in the two-result table and then
 * the one-to-one table, or copied if neither lists it. The sigma test walks outward from its
 * position through the same text, using the cased and case-ignorable range tables.
 */
#include "encoding/lower_case.h"

#include <algorithm>
#include <cstdint>

#include "encoding/lower_case_table.h"

namespace qv {
namespace {

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;

bool inRanges(const lower::CodeRange* ranges, std::size_t size, char32_t cp) {
  const auto* end = ranges + size;
  // Finds the first range that starts after cp, so only the range before it can hold cp. This
  // needs ranges that are sorted and do not overlap; a cp below the first range has none before
  // it.
  const auto* it = std::upper_bound(ranges, end, cp, [](char32_t v, const lower::CodeRange& r) { return v < r.first; });
  return it != ranges && cp <= (it - 1)->last;
}

bool cased(char32_t cp) { return inRanges(lower::kCased, lower::kCasedSize, cp); }
bool caseIgnorable(char32_t cp) { return inRanges(lower::kCaseIgnorable, lower::kCaseIgnorableSize, cp); }

// The code point at i and its length in code units (a lone surrogate is itself).
char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t* units) {
  const char16_t a = s[i];
  if (a >= 0xD800 && a < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
    *units = 2;
    return 0x10000 + ((char32_t(a) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  *units = 1;
  return a;
}

// The code point that ends just before i.
char32_t codePointBefore(std::u16string_view s, std::size_t i, std::size_t* units) {
  // Needs i >= 1; the loop in finalSigma ensures it.
  const char16_t b = s[i - 1];
  if (b >= 0xDC00 && b < 0xE000 && i >= 2 && s[i - 2] >= 0xD800 && s[i - 2] < 0xDC00) {
    *units = 2;
    return 0x10000 + ((char32_t(s[i - 2]) - 0xD800) << 10) + (b - 0xDC00);
  }
  *units = 1;
  return b;
}

// Final_Sigma: a cased letter, then only case-ignorable ones, before the
// sigma at [at, at + 1); and no cased letter after it past case-ignorable ones.
bool finalSigma(std::u16string_view s, std::size_t at) {
  bool casedBefore = false;
  for (std::size_t i = at, n = 0; i > 0; i -= n) {
    const char32_t cp = codePointBefore(s, i, &n);
    // Tested before caseIgnorable, so a code point in both tables counts as cased.
    if (cased(cp)) {
      casedBefore = true;
      break;
    }
    if (!caseIgnorable(cp)) break;
  }
  if (!casedBefore) return false;
  for (std::size_t i = at + 1, n = 0; i < s.size(); i += n) {
    const char32_t cp = codePointAt(s, i, &n);
    if (cased(cp)) return false;
    if (!caseIgnorable(cp)) break;
  }
  return true;
}

void appendCodePoint(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+10428 leaves 0x428: the high part 1 gives D801, the low part 0x28 gives DC28.
    out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
}

}  // namespace

// text must not view out's own storage, which the reserve or a push_back may move.
void appendLowerCase(std::u16string_view text, std::u16string& out) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      n = 1;
      out.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit);
      continue;
    }
    const char32_t cp = codePointAt(text, i, &n);
    // A sigma that is not final, such as one standing alone, falls through to the tables.
    if (cp == kCapitalSigma && finalSigma(text, i)) {
      out.push_back(static_cast<char16_t>(kFinalSigma));
      continue;
    }
    const auto* d = std::find_if(lower::kDouble, lower::kDouble + lower::kDoubleSize,
                                 [cp](const lower::CodeMap2& m) { return m.from == cp; });
    if (d != lower::kDouble + lower::kDoubleSize) {
      appendCodePoint(d->to0, out);
      appendCodePoint(d->to1, out);
      continue;
    }
    const auto* end = lower::kSingle + lower::kSingleSize;
    const auto* m = std::lower_bound(lower::kSingle, end, cp, [](const lower::CodeMap& e, char32_t v) { return e.from < v; });
    // The search stops at the first entry not below cp, which may be a larger one or the end,
    // hence the equality check.
    appendCodePoint(m != end && m->from == cp ? m->to : cp, out);
  }
}

std::u16string lowerCase(std::u16string_view text) {
  std::u16string out;
  appendLowerCase(text, out);
  return out;
}

}  // namespace qv
