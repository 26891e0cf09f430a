#pragma once
// What a find text stands for under the find options, tested on one cell's
// text at a time.
//
// Without options the find text is literal and compared without regard to
// case (the Unicode default lower case of text/case_map.h). `matchCase`
// compares code units as they are; `wholeCell` asks the whole text to be it.
// `regex` reads the find text as a regular expression of the ECMAScript
// grammar of the C++ standard library (std::regex with
// std::regex_constants::ECMAScript): classes [a-z] \d \w \s, groups ( ) (?: ),
// alternation |, the repetitions * + ? {n,m} and their lazy forms, anchors ^ $
// \b, look-ahead (?= ) (?! ) and back references \1. It reads code points
// (a character outside the BMP is one character); \d and \w are ASCII;
// without matchCase, letters compare by their simple case folding. In a
// replacement, $& is the match, $1 … $99 a group, $$ a dollar, $` and $' the
// text before and after the match.
//
// The standard library's matcher backtracks, so a pattern can take time
// exponential in a cell's length. Each cell gets a budget of steps; a cell
// that runs out is skipped (counted in `skipped`), never matched. Once the
// skipped cells of one search have spent a large budget, the rest get a
// small one in proportion to their length, so a search always ends in time
// about linear in the document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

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
  // The text with every match replaced; false when there is none (or the cell
  // was skipped), `out` then unspecified.
  bool replace(std::u16string_view text, std::u16string_view replacement, std::u16string& out);

  std::size_t skipped() const { return skipped_; }

 private:
  struct Regex;
  std::u16string find_;
  std::u16string lowerFind_;
  FindOptions options_;
  std::string error_;
  std::unique_ptr<Regex> re_;
  std::size_t skipped_ = 0;
  std::int64_t spentOnSkipped_ = 0;
  std::u16string lower_;
  std::u16string_view textNow_;
  std::int64_t budgetFor(std::size_t length) const;
  bool replaceMatched(std::u16string_view replacement, std::u16string& out);
};

// Runs fn where the standard library's recursive matcher has room for the
// deepest search a cell's budget allows (natively a thread with a large
// stack; in WebAssembly the matcher keeps its own stack, so fn just runs).
void withMatcherStack(void (*fn)(void*), void* arg);

template <class F>
void withMatcherStack(F&& fn) {
  using Fn = std::remove_reference_t<F>;
  withMatcherStack([](void* p) { (*static_cast<Fn*>(p))(); }, static_cast<void*>(&fn));
}

}  // namespace qv
