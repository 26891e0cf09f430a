#include "document/pattern.h"

#include <algorithm>
#include <cwctype>
#include <exception>
#include <iterator>
#include <optional>
#include <regex>
#include <vector>

#include "document/find.h"
#include "text/case_map.h"

#ifndef __EMSCRIPTEN__
#include <pthread.h>
#endif

namespace qv {
namespace {

// Steps a cell may take while the search has budget to spare, what the
// skipped cells of one search may spend in all, and the small budget per
// code point after that.
constexpr std::int64_t kCellSteps = 1'000'000;
constexpr std::int64_t kSkippedSteps = 20'000'000;
constexpr std::int64_t kStepsPerUnit = 24;
constexpr std::int64_t kBaseSteps = 512;

// Simple case folding of a code point: its lower case when that is one code
// point of the same plane, else itself.
class Folding {
 public:
  Folding() : table_(0x10000) {
    std::u16string one(1, u'\0'), lower;
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
      table_[u] = static_cast<char16_t>(u);
      if (u >= 0xD800 && u < 0xE000) continue;
      one[0] = static_cast<char16_t>(u);
      lower.clear();
      appendLower(one, lower);
      if (lower.size() == 1 && (lower[0] < 0xD800 || lower[0] >= 0xE000)) table_[u] = lower[0];
    }
  }
  wchar_t fold(wchar_t c) const {
    const auto u = static_cast<std::uint32_t>(c);
    return u < 0x10000 ? static_cast<wchar_t>(table_[u]) : c;
  }

 private:
  std::vector<char16_t> table_;
};

const Folding& folding() {
  static const Folding f;
  return f;
}

struct Budget {
  std::int64_t left = 0;
};

// The budget of the search under way on this thread; none while a pattern
// is compiled or a replacement formatted.
thread_local Budget* tBudget = nullptr;

// A code point no text holds: what the traits give once the budget is spent,
// so that every comparison of a character fails from then on.
constexpr wchar_t kNever = static_cast<wchar_t>(0x7FFFFFF0);

// The standard traits with case folding by the Unicode tables rather than
// the C locale's (which knows only ASCII). Every character the matcher
// compares goes through translate (the pattern is compiled with `collate`
// for that) or translate_nocase, and every class test through isctype; each
// spends a step of the budget.
struct FoldTraits : std::regex_traits<wchar_t> {
  static bool spend() { return !tBudget || --tBudget->left >= 0; }
  wchar_t translate(wchar_t c) const { return spend() ? c : kNever; }
  wchar_t translate_nocase(wchar_t c) const { return spend() ? folding().fold(c) : kNever; }
  bool isctype(wchar_t c, char_class_type f) const { return spend() && std::regex_traits<wchar_t>::isctype(c, f); }
};

// A pointer into a cell's code points that spends the budget on every move
// and read. Once the budget is spent every comparison says "at the end", so
// the matcher fails each remaining branch at once and unwinds.
class BudgetIt {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = wchar_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const wchar_t*;
  using reference = const wchar_t&;

  BudgetIt() = default;
  BudgetIt(const wchar_t* p, Budget* b) : p_(p), b_(b) {}

  reference operator*() const {
    static const wchar_t zero = 0;
    if (--b_->left < 0) return zero;
    return *p_;
  }
  BudgetIt& operator++() {
    ++p_;
    --b_->left;
    return *this;
  }
  BudgetIt operator++(int) {
    BudgetIt t = *this;
    ++*this;
    return t;
  }
  BudgetIt& operator--() {
    --p_;
    --b_->left;
    return *this;
  }
  BudgetIt operator--(int) {
    BudgetIt t = *this;
    --*this;
    return t;
  }
  friend bool operator==(const BudgetIt& a, const BudgetIt& b) {
    return a.p_ == b.p_ || (a.b_ && a.b_->left < 0) || (b.b_ && b.b_->left < 0);
  }
  friend bool operator!=(const BudgetIt& a, const BudgetIt& b) { return !(a == b); }
  const wchar_t* ptr() const { return p_; }

 private:
  const wchar_t* p_ = nullptr;
  Budget* b_ = nullptr;
};

// The standard library of WebAssembly copies a range of any other iterator
// into a string before it searches (so only the traits can count there, and
// its own limit of steps per character backs them); natively the iterator
// counts too, which also bounds what the traits cannot see (such as a
// negated class that matches kNever).
#ifdef __EMSCRIPTEN__
using It = const wchar_t*;
inline It at(const wchar_t* p, Budget*) { return p; }
inline const wchar_t* ptr(It it) { return it; }
#else
using It = BudgetIt;
inline It at(const wchar_t* p, Budget* b) { return BudgetIt(p, b); }
inline const wchar_t* ptr(const It& it) { return it.ptr(); }
#endif

// Sets the thread's budget for as long as it lives.
struct Spending {
  explicit Spending(Budget* b) { tBudget = b; }
  ~Spending() { tBudget = nullptr; }
};

using Wide = std::wstring;

void toWide(std::u16string_view s, Wide& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00)));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(u));
    }
  }
}

void appendUtf16(const wchar_t* p, const wchar_t* e, std::u16string& out) {
  for (; p != e; ++p) {
    const auto cp = static_cast<std::uint32_t>(*p);
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

std::string describe(std::regex_constants::error_type code) {
  using namespace std::regex_constants;
  const char* what = "書き方が正しくありません";
  if (code == error_paren) what = "( と ) が対応していません";
  else if (code == error_brack) what = "[ と ] が対応していません";
  else if (code == error_brace) what = "{ と } が対応していません";
  else if (code == error_badbrace) what = "{ } の中の回数が正しくありません";
  else if (code == error_escape) what = "\\ の後の文字が正しくありません";
  else if (code == error_range) what = "文字の範囲が正しくありません";
  else if (code == error_badrepeat) what = "繰り返しの前に文字がありません";
  else if (code == error_backref) what = "後方参照の番号のグループがありません";
  else if (code == error_ctype) what = "文字クラスの名前が正しくありません";
  else if (code == error_complexity || code == error_stack || code == error_space) what = "複雑すぎます";
  return std::string("正規表現が正しくありません: ") + what;
}

// The characters a match can begin with, when the pattern shows them
// plainly: an alternation of branches that each begin with a literal
// character, an escaped punctuation character, \d, or a bracket class of
// plain characters and ranges, not followed by *, ? or {0. Anything else
// (a group, a dot, an anchor, an empty branch, a negated class, another
// escape) gives none, and every cell is searched. A cell that holds none of
// these characters cannot match, so the matcher is not started on it.
std::optional<std::vector<std::pair<wchar_t, wchar_t>>> firstChars(const Wide& p, bool icase) {
  std::vector<std::pair<wchar_t, wchar_t>> set;
  const auto special = [](wchar_t c) { return std::wstring_view(L"\\^$.|?*+()[]{}").find(c) != std::wstring_view::npos; };
  std::size_t i = 0;
  for (;;) {
    if (i >= p.size() || p[i] == L'|') return std::nullopt;  // an empty branch
    if (p[i] == L'\\') {
      if (i + 1 >= p.size()) return std::nullopt;
      const wchar_t e = p[i + 1];
      if (e == L'd') set.push_back({L'0', L'9'});
      else if (e < 0x80 && !std::iswalnum(static_cast<wint_t>(e)) && e != L'_') set.push_back({e, e});
      else return std::nullopt;
      i += 2;
    } else if (p[i] == L'[') {
      std::size_t j = i + 1;
      if (j < p.size() && (p[j] == L'^' || p[j] == L']')) return std::nullopt;
      for (; j < p.size() && p[j] != L']'; ++j) {
        if (p[j] == L'\\' || p[j] == L'[') return std::nullopt;
        if (j + 2 < p.size() && p[j + 1] == L'-' && p[j + 2] != L']') {
          if (p[j + 2] == L'\\' || p[j + 2] == L'[' || p[j + 2] < p[j]) return std::nullopt;
          set.push_back({p[j], p[j + 2]});
          j += 2;
        } else {
          set.push_back({p[j], p[j]});
        }
      }
      if (j >= p.size()) return std::nullopt;
      i = j + 1;
    } else if (special(p[i])) {
      return std::nullopt;
    } else {
      set.push_back({p[i], p[i]});
      ++i;
    }
    if (i < p.size() && (p[i] == L'*' || p[i] == L'?')) return std::nullopt;
    if (i + 1 < p.size() && p[i] == L'{' && p[i + 1] == L'0') return std::nullopt;
    // On to the next branch at the top level, past groups and classes.
    int depth = 0;
    for (; i < p.size(); ++i) {
      const wchar_t c = p[i];
      if (c == L'\\') {
        ++i;
      } else if (c == L'[') {
        for (++i; i < p.size() && p[i] != L']'; ++i)
          if (p[i] == L'\\') ++i;
      } else if (c == L'(') {
        ++depth;
      } else if (c == L')') {
        --depth;
      } else if (c == L'|' && depth == 0) {
        break;
      }
    }
    if (i >= p.size()) break;
    ++i;  // past the bar
  }
  if (icase) {
    // Letters compare by their folded forms: a range of letters takes the
    // other case too where both are ASCII; beyond ASCII, ranges give none.
    std::vector<std::pair<wchar_t, wchar_t>> more;
    for (const auto& [lo, hi] : set) {
      if (lo == hi) {
        more.push_back({folding().fold(lo), folding().fold(lo)});
        if (lo < 0x80 && std::iswalpha(static_cast<wint_t>(lo))) more.push_back({static_cast<wchar_t>(std::towupper(static_cast<wint_t>(lo))), static_cast<wchar_t>(std::towupper(static_cast<wint_t>(lo)))});
      } else if (hi < 0x80) {
        for (wchar_t c = lo; c <= hi; ++c)
          if (std::iswalpha(static_cast<wint_t>(c))) {
            const wchar_t l = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))), u = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
            more.push_back({l, l});
            more.push_back({u, u});
          }
      } else {
        return std::nullopt;
      }
    }
    set.insert(set.end(), more.begin(), more.end());
  }
  return set;
}

}  // namespace

struct CellPattern::Regex {
  std::basic_regex<wchar_t, FoldTraits> re;
  // The same without marked groups, for telling whether a text matches: the
  // matchers keep less state per step. None when the pattern needs its
  // groups (a back reference).
  std::optional<std::basic_regex<wchar_t, FoldTraits>> test;
  // What a match can begin with (see firstChars), compared folded without matchCase.
  std::optional<std::vector<std::pair<wchar_t, wchar_t>>> first;
  Budget budget;
  Wide text;
  Wide format;
  Wide out;
};

CellPattern::CellPattern(std::u16string_view find, FindOptions options)
    : find_(find), lowerFind_(options.matchCase ? std::u16string(find) : toLower(find)), options_(options) {
  if (!options.regex || find.empty()) return;
  re_ = std::make_unique<Regex>();
  Wide pattern;
  toWide(find, pattern);
  auto flags = std::regex_constants::ECMAScript;
  flags |= options.matchCase ? std::regex_constants::collate : std::regex_constants::icase;
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
  try {
    re_->re.assign(pattern, flags);
  } catch (const std::regex_error& e) {
    error_ = describe(e.code());
    re_.reset();
    return;
  }
  re_->first = firstChars(pattern, !options.matchCase);
  bool backReference = false;
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
    backReference = backReference || (pattern[i] == L'\\' && pattern[i + 1] >= L'1' && pattern[i + 1] <= L'9');
  if (re_->re.mark_count() > 0 && !backReference) {
    try {
      re_->test.emplace(pattern, flags | std::regex_constants::nosubs);
    } catch (const std::regex_error&) {
      re_->test.reset();
    }
  }
#else
  re_->re.assign(pattern, flags);
#endif
}

CellPattern::~CellPattern() = default;
CellPattern::CellPattern(CellPattern&&) noexcept = default;

std::int64_t CellPattern::budgetFor(std::size_t length) const {
  if (spentOnSkipped_ < kSkippedSteps) return kCellSteps;
  return kBaseSteps + kStepsPerUnit * static_cast<std::int64_t>(length);
}

bool CellPattern::matches(std::u16string_view text) {
  if (text.empty() || find_.empty() || !error_.empty()) return false;
  if (!options_.regex) {
    std::u16string_view t = text;
    if (!options_.matchCase) {
      lower_.clear();
      appendLower(text, lower_);
      t = lower_;
    }
    return options_.wholeCell ? t == lowerFind_ : t.find(lowerFind_) != std::u16string_view::npos;
  }
  Regex& x = *re_;
  toWide(text, x.text);
  if (x.first) {
    const auto starts = [&](wchar_t c) {
      const wchar_t f = options_.matchCase ? c : folding().fold(c);
      for (const auto& [lo, hi] : *x.first)
        if ((c >= lo && c <= hi) || (f >= lo && f <= hi)) return true;
      return false;
    };
    const std::size_t n = options_.wholeCell ? 1 : x.text.size();
    bool any = false;
    for (std::size_t i = 0; i < n && !any; ++i) any = starts(x.text[i]);
    if (!any) return false;
  }
  const std::int64_t budget = budgetFor(x.text.size());
  x.budget.left = budget;
  const It b = at(x.text.data(), &x.budget), e = at(x.text.data() + x.text.size(), &x.budget);
  const Spending spending(&x.budget);
  bool found = false;
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
  // One standard library gives up by itself on a search that takes far
  // longer than its text: that counts as the budget spent.
  try {
    const auto& re = x.test ? *x.test : x.re;
    found = options_.wholeCell ? std::regex_match(b, e, re) : std::regex_search(b, e, re);
  } catch (const std::regex_error&) {
    x.budget.left = -1;
  }
#else
  found = options_.wholeCell ? std::regex_match(b, e, x.re) : std::regex_search(b, e, x.re);
#endif
  if (x.budget.left < 0) {
    ++skipped_;
    spentOnSkipped_ += budget;
    return false;
  }
  return found;
}

bool CellPattern::replace(std::u16string_view text, std::u16string_view replacement, std::u16string& out) {
  out.clear();
  if (!matches(text)) return false;
  textNow_ = text;
  if (!options_.regex) {
    if (options_.wholeCell) {
      out.assign(replacement);
      return true;
    }
    if (!options_.matchCase) {
      out = replaceLiteral(text, find_, replacement);
      return out != text;
    }
    std::size_t copied = 0;
    for (std::size_t at = text.find(find_); at != std::u16string_view::npos; at = text.find(find_, at)) {
      out.append(text.substr(copied, at - copied));
      out.append(replacement);
      at += find_.size();
      copied = at;
    }
    out.append(text.substr(copied));
    return true;
  }
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
  try {
    return replaceMatched(replacement, out);
  } catch (const std::regex_error&) {
    ++skipped_;
    return false;
  }
#else
  return replaceMatched(replacement, out);
#endif
}

bool CellPattern::replaceMatched(std::u16string_view replacement, std::u16string& out) {
  const std::u16string_view text = textNow_;
  // matches() left the text's code points in x.text.
  Regex& x = *re_;
  toWide(replacement, x.format);
  x.out.clear();
  const std::int64_t budget = budgetFor(x.text.size());
  x.budget.left = budget;
  const It b = at(x.text.data(), &x.budget), e = at(x.text.data() + x.text.size(), &x.budget);
  const Spending spending(&x.budget);
  constexpr std::int64_t kFree = INT64_MAX / 4;
  if (options_.wholeCell) {
    std::match_results<It> m;
    if (!std::regex_match(b, e, m, x.re) || x.budget.left < 0) {
      if (x.budget.left < 0) ++skipped_;
      return false;
    }
    x.budget.left = kFree;
    m.format(std::back_inserter(x.out), x.format.data(), x.format.data() + x.format.size());
  } else {
    const wchar_t* copied = x.text.data();
    std::regex_iterator<It, wchar_t, FoldTraits> it(b, e, x.re), end;
    for (; it != end; ++it) {
      if (x.budget.left < 0) break;
      const auto& m = *it;
      const std::int64_t left = x.budget.left;
      x.budget.left = kFree;
      x.out.append(copied, ptr(m[0].first));
      m.format(std::back_inserter(x.out), x.format.data(), x.format.data() + x.format.size());
      copied = ptr(m[0].second);
      x.budget.left = left;
    }
    if (x.budget.left < 0) {
      ++skipped_;
      spentOnSkipped_ += budget;
      return false;
    }
    x.out.append(copied, static_cast<const wchar_t*>(x.text.data() + x.text.size()));
  }
  appendUtf16(x.out.data(), x.out.data() + x.out.size(), out);
  return out != text;
}

#ifdef __EMSCRIPTEN__
void withMatcherStack(void (*fn)(void*), void* arg) { fn(arg); }
#else
namespace {
struct StackCall {
  void (*fn)(void*);
  void* arg;
  std::exception_ptr failure;
};
void* runStackCall(void* p) {
  auto* call = static_cast<StackCall*>(p);
  try {
    call->fn(call->arg);
  } catch (...) {
    call->failure = std::current_exception();
  }
  return nullptr;
}
}  // namespace

// The standard library's matcher recurses once or more per step; a cell's
// budget of steps needs a few hundred megabytes of stack at worst, which is
// only reserved, not used, until a search goes that deep.
void withMatcherStack(void (*fn)(void*), void* arg) {
  StackCall call{fn, arg, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{1} << 30);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, runStackCall, &call) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    fn(arg);
    return;
  }
  pthread_join(thread, nullptr);
  if (call.failure) std::rethrow_exception(call.failure);
}
#endif

}  // namespace qv
