#include "document/pattern.h"

#include <re2/re2.h>
#include <re2/regexp.h>
#include <re2/unicode_casefold.h>

#include <algorithm>
#include <vector>

#include "document/find.h"
#include "encoding/encoder.h"
#include "text/case_map.h"

namespace qv {
namespace {

// The text in UTF-8 as documents write it (encoding/encoder.h), into `out`
// (cleared, its room kept for the next cell). A lone surrogate is written as
// U+FFFD, which is one unit in UTF-16 as well, so positions map back unit
// for unit (see units below).
std::string_view toUtf8(std::u16string_view s, Bytes& out) {
  static const std::shared_ptr<const ByteEncoder> utf8 = buildEncoder("utf-8");
  out.clear();
  utf8->encodeAppend(s, out);
  return {reinterpret_cast<const char*>(out.data()), out.size()};
}

// UTF-16 units of the UTF-8 bytes [b, e): one per sequence, two for a
// character outside the BMP.
std::size_t units(const char* b, const char* e) {
  std::size_t n = 0;
  for (; b != e; ++b) {
    const auto c = static_cast<unsigned char>(*b);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// RE2's `.` matches \r; outside classes it becomes [^\n\r], so that no `.`
// runs across the line break of a cell, CR LF or not.
std::string dotsStopAtBreaks(const std::string& p) {
  std::string out;
  out.reserve(p.size());
  bool inClass = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      std::size_t stop = i + 2;
      if (p[i + 1] == 'Q' && !inClass) {  // literal text up to \E
        const std::size_t e = p.find("\\E", i + 2);
        stop = e == std::string::npos ? p.size() : e + 2;
      }
      out.append(p, i, stop - i);
      i = stop - 1;
    } else if (inClass) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {  // [:alpha:]
        const std::size_t e = p.find(":]", i + 2);
        if (e != std::string::npos) {
          out.append(p, i, e + 2 - i);
          i = e + 1;
          continue;
        }
      }
      inClass = c != ']';
      out += c;
    } else if (c == '[') {
      inClass = true;
      out += c;
      // A ] first in a class (after a ^) is one of its characters.
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
    } else if (c == '.') {
      out += "[^\\n\\r]";
    } else {
      out += c;
    }
  }
  return out;
}

// RE2's error, in the words of the find bar.
std::string describe(const RE2& re, const std::string& pattern) {
  const std::string& arg = re.error_arg();
  const char* what = "書き方が正しくありません";
  bool showArg = true;
  switch (re.error_code()) {
    case RE2::ErrorMissingParen:
    case RE2::ErrorUnexpectedParen:
      what = "( と ) が対応していません";
      showArg = false;
      break;
    case RE2::ErrorMissingBracket:
      what = "[ と ] が対応していません";
      showArg = false;
      break;
    case RE2::ErrorRepeatSize:
      what = "{ } の中の回数が正しくありません（1000 まで）";
      break;
    case RE2::ErrorRepeatArgument:
      what = "繰り返しの前に文字がありません";
      break;
    case RE2::ErrorRepeatOp:
      what = "繰り返しの書き方が正しくありません";
      break;
    case RE2::ErrorBadEscape:
      what = arg.size() >= 2 && arg[1] >= '1' && arg[1] <= '9' ? "後方参照は使えません" : "\\ の後の文字が正しくありません";
      break;
    case RE2::ErrorTrailingBackslash:
      what = "最後の \\ の後に文字がありません";
      showArg = false;
      break;
    case RE2::ErrorBadCharRange:
      what = arg.size() >= 2 && (arg[1] == 'p' || arg[1] == 'P' || arg[1] == ':') ? "文字クラスの名前が正しくありません"
                                                                                 : "文字の範囲が正しくありません";
      break;
    case RE2::ErrorBadCharClass:
      what = "文字クラスの名前が正しくありません";
      break;
    case RE2::ErrorBadPerlOp:
      showArg = false;
      if (arg == "(?=" || arg == "(?!" || pattern.find("(?<=") != std::string::npos || pattern.find("(?<!") != std::string::npos)
        what = "先読みと後読みは使えません";
      else if (arg == "(?<")
        what = "名前付きのグループは (?P<名前>…) と書きます";
      else
        what = "(? の後の書き方が正しくありません", showArg = true;
      break;
    case RE2::ErrorBadNamedCapture:
      what = "グループの名前が正しくありません";
      break;
    case RE2::ErrorPatternTooLarge:
      what = "大きすぎます";
      showArg = false;
      break;
    default:
      showArg = false;
      break;
  }
  std::string message = std::string("正規表現が正しくありません: ") + what;
  if (showArg && !arg.empty() && arg.size() <= 40) message += "「" + arg + "」";
  return message;
}

// What a match of a part of the pattern can begin with: characters, or
// any; and whether the part can match the empty text.
struct Start {
  CellPattern::Ranges chars;
  bool any = false;
  bool empty = false;
};

// The next character of r's case folding orbit (r itself when it has none).
re2::Rune nextFold(re2::Rune r) {
  const re2::CaseFold* f = re2::LookupCaseFold(re2::unicode_casefold, re2::num_unicode_casefold, r);
  return f == nullptr || r < f->lo ? r : re2::ApplyFold(f, r);
}

void addRune(re2::Regexp* re, re2::Rune r, CellPattern::Ranges& out) {
  out.push_back({static_cast<char32_t>(r), static_cast<char32_t>(r)});
  if (re->parse_flags() & re2::Regexp::FoldCase)
    for (re2::Rune f = nextFold(r); f != r; f = nextFold(f)) out.push_back({static_cast<char32_t>(f), static_cast<char32_t>(f)});
}

Start startOf(re2::Regexp* re, int depth) {
  Start s;
  if (depth > 200) {
    s.any = true;
    return s;
  }
  const auto add = [&](const Start& t) {
    s.chars.insert(s.chars.end(), t.chars.begin(), t.chars.end());
    s.any = s.any || t.any;
  };
  switch (re->op()) {
    case re2::kRegexpNoMatch:
      break;
    case re2::kRegexpLiteral:
      addRune(re, re->rune(), s.chars);
      break;
    case re2::kRegexpLiteralString:
      if (re->nrunes() > 0) addRune(re, re->runes()[0], s.chars);
      else s.empty = true;
      break;
    case re2::kRegexpCharClass:
      for (re2::CharClass::iterator it = re->cc()->begin(); it != re->cc()->end(); ++it)
        s.chars.push_back({static_cast<char32_t>(it->lo), static_cast<char32_t>(it->hi)});
      break;
    case re2::kRegexpAnyChar:
    case re2::kRegexpAnyByte:
      s.any = true;
      break;
    case re2::kRegexpConcat:
      s.empty = true;
      for (int i = 0; i < re->nsub() && s.empty; ++i) {
        const Start t = startOf(re->sub()[i], depth + 1);
        add(t);
        s.empty = t.empty;
      }
      break;
    case re2::kRegexpAlternate:
      for (int i = 0; i < re->nsub(); ++i) {
        const Start t = startOf(re->sub()[i], depth + 1);
        add(t);
        s.empty = s.empty || t.empty;
      }
      break;
    case re2::kRegexpStar:
    case re2::kRegexpQuest:
      s = startOf(re->sub()[0], depth + 1);
      s.empty = true;
      break;
    case re2::kRegexpRepeat:
      s = startOf(re->sub()[0], depth + 1);
      s.empty = s.empty || re->min() == 0;
      break;
    case re2::kRegexpPlus:
    case re2::kRegexpCapture:
      s = startOf(re->sub()[0], depth + 1);
      break;
    default:  // the empty text, anchors and word boundaries
      s.empty = true;
      break;
  }
  return s;
}

CellPattern::Ranges firstCharactersOf(const RE2& re) {
  Start s = startOf(re.Regexp(), 0);
  if (s.any || s.empty) return {};
  std::sort(s.chars.begin(), s.chars.end());
  CellPattern::Ranges merged;
  for (const auto& r : s.chars) {
    if (!merged.empty() && r.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  return merged;
}

RE2::Options optionsFor(FindOptions options) {
  RE2::Options o;
  o.set_case_sensitive(options.matchCase);
  o.set_log_errors(false);
  return o;
}

}  // namespace

struct CellPattern::Regex {
  Regex(const std::string& pattern, const RE2::Options& options) : re(pattern, options) {}
  RE2 re;
  Bytes bytes;                        // room for the cell's UTF-8 (see toUtf8)
  std::string_view text;              // the cell's UTF-8, in `bytes`
  std::vector<re2::StringPiece> groups;  // the match and its groups
};

CellPattern::CellPattern(std::u16string_view find, FindOptions options)
    : find_(find), lowerFind_(options.matchCase ? std::u16string(find) : toLower(find)), options_(options) {
  if (!options.regex || find.empty()) return;
  Bytes room;
  const std::string pattern(toUtf8(find, room));
  const RE2::Options o = optionsFor(options);
  re_ = std::make_unique<Regex>(dotsStopAtBreaks(pattern), o);
  if (!re_->re.ok()) {
    // Worded after the pattern as typed, not as rewritten.
    const RE2 typed(pattern, o);
    error_ = describe(typed.ok() ? re_->re : typed, pattern);
    re_.reset();
    return;
  }
  re_->groups.resize(1 + static_cast<std::size_t>(re_->re.NumberOfCapturingGroups()));
  first_ = firstCharactersOf(re_->re);
}

CellPattern::~CellPattern() = default;
CellPattern::CellPattern(CellPattern&&) noexcept = default;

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
  x.text = toUtf8(text, x.bytes);
  return x.re.Match(re2::StringPiece(x.text.data(), x.text.size()), 0, x.text.size(),
                    options_.wholeCell ? RE2::ANCHOR_BOTH : RE2::UNANCHORED, nullptr, 0);
}

bool CellPattern::matchesUtf8(std::string_view text) {
  if (text.empty() || find_.empty() || !error_.empty() || !re_) return false;
  return re_->re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                       options_.wholeCell ? RE2::ANCHOR_BOTH : RE2::UNANCHORED, nullptr, 0);
}

namespace {

// Appends the replacement with its $ references read against one match.
// `at` maps a position of the UTF-8 text to the cell's UTF-16 text.
template <class At>
void appendFormatted(std::u16string_view replacement, std::u16string_view text, const std::vector<re2::StringPiece>& groups,
                     const At& at, std::u16string& out) {
  const std::size_t count = groups.size() - 1;
  const std::size_t mBegin = at(groups[0].data()), mEnd = at(groups[0].data() + groups[0].size());
  const std::size_t n = replacement.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = replacement[i];
    if (c != u'$' || i + 1 == n) {
      out.push_back(c);
      continue;
    }
    const char16_t d = replacement[i + 1];
    if (d == u'$') {
      out.push_back(u'$');
      ++i;
    } else if (d == u'&') {
      out.append(text.substr(mBegin, mEnd - mBegin));
      ++i;
    } else if (d == u'`') {
      out.append(text.substr(0, mBegin));
      ++i;
    } else if (d == u'\'') {
      out.append(text.substr(mEnd));
      ++i;
    } else if (d >= u'0' && d <= u'9') {
      // The longest number that names a group: $12 is group 12 when there
      // are 12, else group 1 and a 2; $0 and unknown groups stay as typed.
      std::size_t g = d - u'0', used = 1;
      if (i + 2 < n && replacement[i + 2] >= u'0' && replacement[i + 2] <= u'9') {
        const std::size_t two = g * 10 + (replacement[i + 2] - u'0');
        if (two >= 1 && two <= count) g = two, used = 2;
      }
      if (g == 0 || g > count) {
        out.push_back(c);
        continue;
      }
      const re2::StringPiece& group = groups[g];
      if (group.data() != nullptr) {
        const std::size_t b = at(group.data());
        out.append(text.substr(b, at(group.data() + group.size()) - b));
      }
      i += used;
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

bool CellPattern::replace(std::u16string_view text, std::u16string_view replacement, std::u16string& out) {
  out.clear();
  if (!matches(text)) return false;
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
  // matches() left the cell's UTF-8 in x.text. Every piece of the cell that
  // goes into `out` is copied from `text` by the positions the matches map
  // to, never from the UTF-8.
  Regex& x = *re_;
  const re2::StringPiece all(x.text.data(), x.text.size());
  const char* const begin = x.text.data();
  // A cursor at the last position mapped: matches come left to right, and
  // a group lies inside its match.
  const char* mark = begin;
  std::size_t markUnit = 0;
  const auto at = [&](const char* p) {
    if (p < mark) return markUnit - units(p, mark);
    markUnit += units(mark, p);
    mark = p;
    return markUnit;
  };
  const int n = static_cast<int>(x.groups.size());
  if (options_.wholeCell) {
    if (!x.re.Match(all, 0, x.text.size(), RE2::ANCHOR_BOTH, x.groups.data(), n)) return false;
    appendFormatted(replacement, text, x.groups, at, out);
    return out != text;
  }
  std::size_t pos = 0, copied = 0;
  while (pos <= x.text.size() && x.re.Match(all, pos, x.text.size(), RE2::UNANCHORED, x.groups.data(), n)) {
    const re2::StringPiece m = x.groups[0];
    const std::size_t mBegin = at(m.data());
    out.append(text.substr(copied, mBegin - copied));
    appendFormatted(replacement, text, x.groups, at, out);
    copied = at(m.data() + m.size());
    pos = static_cast<std::size_t>(m.data() + m.size() - begin);
    if (m.empty()) {
      // On past the next character: an empty match is not found twice.
      if (pos == x.text.size()) break;
      ++pos;
      while (pos < x.text.size() && (static_cast<unsigned char>(x.text[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
  out.append(text.substr(copied));
  return out != text;
}

}  // namespace qv
