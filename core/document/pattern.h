#pragma once
// What a find text stands for under the find options, tested on one cell's
// text at a time.
//
// Without options the find text is literal and compared without regard to
// case (the Unicode default lower case of text/case_map.h). `matchCase`
// compares code units as they are; `wholeCell` asks the whole text to be it.
// `regex` reads the find text as a regular expression of RE2's syntax (the
// linear-time engine of build/re2, fetched by tools/fetch-re2.sh): classes
// [a-z] [^…] \d \w \s and their negations, Unicode classes \p{Han}
// \p{Hiragana} \pL …, groups ( ) (?: ) (?P<name> ), alternation |, the
// repetitions * + ? {n,m} and their lazy forms, anchors ^ $ \b \A \z, and
// the flags (?i) (?m) (?U). There is no look-ahead nor back reference (an
// error says so). It reads code points (a character outside the BMP is one
// character; a lone surrogate is read as U+FFFD but is never written as one);
// \d \w \b are ASCII; `.` matches any character but \n and \r; ^ and $ are
// the ends of the cell. Without matchCase, letters compare by their simple
// case folding (Ａ and ａ, K and the Kelvin sign). In a replacement, $& is the
// match, $1 … $99 a group (the longest number that is a group; an unknown
// one stays as it is, a group that took no part is empty), $$ a dollar, $`
// and $' the text before and after the match; an empty match moves on one
// character.
//
// The engine takes time linear in the text whatever the pattern, so no cell
// is ever given up on: `skipped` stays 0.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

struct FindOptions {
  bool matchCase = false;
  bool wholeCell = false;
  bool regex = false;
  bool any() const { return matchCase || wholeCell || regex; }
};

class CellPattern {
 public:
  CellPattern(std::u16string_view find, FindOptions options);
  ~CellPattern();
  CellPattern(CellPattern&&) noexcept;

  // Why the find text is no valid pattern (Japanese); empty when it is.
  const std::string& error() const { return error_; }
  bool empty() const { return find_.empty(); }

  // Whether the text holds a match. Empty texts never match.
  bool matches(std::u16string_view text);
  // With `regex`, the same for a text given in UTF-8, as valid as a
  // decoder's output (false without `regex`).
  bool matchesUtf8(std::string_view text);
  // With `regex`: the characters every match begins with, as sorted ranges
  // of code points, where the pattern tells them (a text that holds none of
  // them has no match); empty when any character may begin one, or the
  // empty text match.
  using Ranges = std::vector<std::pair<char32_t, char32_t>>;
  const Ranges& firstCharacters() const { return first_; }
  // The text with every match replaced; false when there is none, `out`
  // then unspecified. Whatever the replacement does not put in place of a
  // match is copied from `text` unit by unit.
  bool replace(std::u16string_view text, std::u16string_view replacement, std::u16string& out);

  // Cells given up on; always 0 with this engine (see above).
  std::size_t skipped() const { return skipped_; }

 private:
  struct Regex;
  std::u16string find_;
  std::u16string lowerFind_;
  FindOptions options_;
  std::string error_;
  std::unique_ptr<Regex> re_;
  std::size_t skipped_ = 0;
  std::u16string lower_;
  Ranges first_;
};

}  // namespace qv
