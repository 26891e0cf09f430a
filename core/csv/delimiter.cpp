#include "csv/delimiter.h"

#include "encoding/decode.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qv {

namespace {

constexpr std::array<std::uint8_t, 8> kCandidates{',', '\t', ';', '|', ':', '^', '#', ' '};

// Rarer in real files, and easily found inside text (times, comments,
// words): they need more evidence.
bool rare(std::uint8_t d) { return d == ':' || d == '^' || d == '#' || d == ' '; }

bool endsWithCi(std::string_view name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = name[name.size() - ext.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

// The delimiter the file's name leads one to expect.
std::uint8_t expectedFromName(std::string_view fileName) {
  if (endsWithCi(fileName, ".tsv") || endsWithCi(fileName, ".tab")) return '\t';
  if (endsWithCi(fileName, ".psv")) return '|';
  return ',';
}

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// A number as files write them: a sign, digits with one decimal point or
// comma, or digits grouped by commas or points, a percent sign.
bool looksNumeric(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  while (n > i && p[n - 1] == ' ') --n;
  if (i < n && (p[i] == '-' || p[i] == '+')) ++i;
  bool digits = false;
  for (; i < n; ++i) {
    const std::uint8_t b = p[i];
    if (isDigit(b)) digits = true;
    else if (b == '.' || b == ',') {
      if (i + 1 >= n || !isDigit(p[i + 1])) return false;
    } else if (b == '%' && i + 1 == n) {
      break;
    } else {
      return false;
    }
  }
  return digits;
}

// How likely an unquoted field is to be a whole value of a table: numbers and
// empty fields most; a text less when it holds a byte that delimits in other
// files (a tab hardly ever belongs to a value, a semicolon or pipe seldom, a
// comma often enough).
float plausibility(const std::uint8_t* p, std::size_t n) {
  if (n == 0 || looksNumeric(p, n)) return 1.0f;
  float score = 0.9f;
  bool tab = false, semiOrPipe = false, comma = false;
  for (std::size_t i = 0; i < n; ++i) {
    tab |= p[i] == '\t';
    semiOrPipe |= p[i] == ';' || p[i] == '|';
    comma |= p[i] == ',';
  }
  if (tab) return 0.0f;
  if (semiOrPipe) score -= 0.4f;
  if (comma) score -= 0.15f;
  return score;
}

// One candidate's reading of the sample.
struct Reading {
  std::vector<std::uint32_t> counts;  // fields of each row that is not blank
  std::vector<float> plausible;       // the sum of its fields' plausibility
  std::size_t faults = 0;             // bytes after a closing quote, an unclosed quote
  bool clockLike = true;              // every field is one or two digits (times read by colons)
  std::size_t emptyFields = 0;
};

bool clockField(const std::uint8_t* p, std::size_t n) {
  std::size_t digits = 0;
  while (digits < n && isDigit(p[digits])) ++digits;
  if (digits == 0 || digits > 2) return false;
  if (digits == n) return true;
  if (p[digits] != '.') return false;  // seconds with a fraction
  for (std::size_t i = digits + 1; i < n; ++i)
    if (!isDigit(p[i])) return false;
  return true;
}

// Reads rows the way the indexer does (a quote opens a field only at its
// start; "" inside is a quote; CR, LF and CR LF end rows), up to `n`. When
// `whole` is false the sample was cut, and its last row is left out.
Reading read(const std::uint8_t* data, std::size_t n, bool whole, std::uint8_t delim, bool shiftJis) {
  Reading out;
  std::size_t i = 0;
  std::uint32_t fields = 0;
  float plausible = 0;
  bool rowHasBytes = false;
  const auto endRow = [&] {
    if (rowHasBytes) {
      out.counts.push_back(fields);
      out.plausible.push_back(plausible);
    }
    fields = 0;
    plausible = 0;
    rowHasBytes = false;
  };
  while (i < n) {
    // One field.
    const std::size_t start = i;
    if (data[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (data[i] == '"') {
          if (i + 1 < n && data[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) {
        // Cut short by the sample, the row is left out; in a whole body the
        // quote is never closed.
        if (whole) {
          ++out.faults;
          ++fields;
          rowHasBytes = true;
          endRow();
        }
        return out;
      }
      if (i < n && data[i] != delim && data[i] != '\r' && data[i] != '\n') {
        ++out.faults;
        while (i < n && data[i] != delim && data[i] != '\r' && data[i] != '\n') ++i;
      }
      plausible += 1.0f;
      out.clockLike = false;
    } else {
      // A Shift_JIS lead byte takes the byte after it as the index pairs
      // them: a delimiter byte only where the two read as one character.
      while (i < n && data[i] != delim && data[i] != '\r' && data[i] != '\n') {
        const bool pair = shiftJis && isShiftJisLead(data[i]) && i + 1 < n && isShiftJisTrail(data[i + 1]) &&
                          (data[i + 1] != delim || shiftJisPairReads(data[i], delim));
        i += pair ? 2 : 1;
      }
      plausible += plausibility(data + start, i - start);
      out.emptyFields += i == start;
      if (out.clockLike && !clockField(data + start, i - start)) out.clockLike = false;
    }
    ++fields;
    rowHasBytes |= i > start;
    if (i >= n) break;
    if (data[i] == delim) {
      rowHasBytes = true;
      ++i;
      if (i == n) {  // a delimiter at the very end: an empty last field
        ++fields;
        plausible += 1.0f;
      }
      continue;
    }
    // A line break.
    i += data[i] == '\r' && i + 1 < n && data[i + 1] == '\n' ? 2 : 1;
    endRow();
  }
  if (whole) endRow();
  return out;
}

struct Score {
  bool applies = false;  // rows split into two fields or more, mostly alike
  std::uint32_t width = 0;
  std::size_t rows = 0;  // of that width
  double value = 0;
};

// `header`: which row names the columns (the first, or the second after a
// title line); a table whose header row has another width than its body is
// less likely the file's.
Score score(const Reading& r, std::size_t header) {
  Score s;
  const std::size_t rows = r.counts.size();
  if (rows == 0) return s;
  // The most frequent width of two fields or more; the wider one on a tie.
  std::vector<std::uint32_t> sorted(r.counts);
  std::sort(sorted.begin(), sorted.end());
  std::size_t bestRun = 0;
  for (std::size_t i = 0; i < rows;) {
    std::size_t j = i;
    while (j < rows && sorted[j] == sorted[i]) ++j;
    if (sorted[i] >= 2 && j - i >= bestRun) {
      bestRun = j - i;
      s.width = sorted[i];
    }
    i = j;
  }
  if (s.width < 2) return s;
  double plausible = 0;
  for (std::size_t i = 0; i < rows; ++i)
    if (r.counts[i] == s.width) plausible += r.plausible[i];
  const double consistency = double(bestRun) / double(rows);
  const double cells = plausible / (double(bestRun) * s.width);
  const double faultRate = double(r.faults) / double(rows);
  s.applies = true;
  s.rows = bestRun;
  // One field more or less (a delimiter at the end of the header or of the
  // body's rows) is a smaller misfit than a header the reading splits otherwise.
  const std::uint32_t headerWidth = header < rows ? r.counts[header] : s.width;
  const std::uint32_t misfit = headerWidth > s.width ? headerWidth - s.width : s.width - headerWidth;
  const double headerFits = misfit == 0 ? 1.0 : misfit == 1 ? 0.9 : 0.8;
  s.value = consistency * cells * headerFits / (1.0 + 4.0 * faultRate);
  return s;
}

// The hint some spreadsheets write on the first line: "sep=;".
std::optional<std::uint8_t> sepLine(ByteView body) {
  if (body.size() < 5) return std::nullopt;
  static constexpr char kSep[] = "sep=";
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = body[i];
    if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
    if (b != static_cast<std::uint8_t>(kSep[i])) return std::nullopt;
  }
  const std::uint8_t d = body[4];
  if (!validDelimiter(d) || d == ' ') return std::nullopt;
  if (body.size() > 5 && body[5] != '\r' && body[5] != '\n') return std::nullopt;
  return d;
}

}  // namespace

bool validDelimiter(std::uint8_t byte) {
  return byte < 0x80 && byte != '"' && byte != '\r' && byte != '\n' && byte != 0;
}

std::optional<DelimiterInfo> chosenDelimiter(std::uint8_t byte) {
  if (!validDelimiter(byte)) return std::nullopt;
  return DelimiterInfo{byte, false, true};
}

DelimiterInfo detectDelimiter(ByteView body, std::string_view fileName, bool shiftJis,
                              std::optional<std::uint8_t> expectedDelimiter) {
  const std::uint8_t named = expectedFromName(fileName);
  const auto result = [&](std::uint8_t d) { return DelimiterInfo{d, d != named, false}; };
  if (const std::optional<std::uint8_t> sep = sepLine(body)) return DelimiterInfo{*sep, false, false};
  const bool given = expectedDelimiter && validDelimiter(*expectedDelimiter);
  const std::uint8_t prior = given ? *expectedDelimiter : named == '\t' ? '\t' : ',';

  // The sample: its bytes counted once, so that a candidate it does not hold
  // (or holds too seldom to split most rows) is never read.
  std::array<std::size_t, 256> seen{};
  std::size_t n = 0, lines = 0;
  while (n < body.size() && n < kDelimiterSampleMostBytes &&
         (n < kDelimiterSampleBytes || lines < kDelimiterSampleLines)) {
    const std::uint8_t b = body[n++];
    ++seen[b];
    lines += b == '\n' || (b == '\r' && (n == body.size() || body[n] != '\n'));
  }
  const bool whole = n == body.size();
  // A first line that none of the common delimiters splits ("Kontoauszug
  // 2024") is a title; the header is the next row then.
  std::size_t header = 0;
  {
    std::size_t i = 0;
    while (i < n && (body[i] == '\r' || body[i] == '\n')) ++i;
    bool plain = i < n;
    for (; i < n && body[i] != '\r' && body[i] != '\n'; ++i)
      plain &= body[i] != ',' && body[i] != '\t' && body[i] != ';' && body[i] != '|' && body[i] != '"';
    if (plain) header = 1;
  }

  // The candidates, and the prior where it is none of them.
  std::vector<std::uint8_t> candidates(kCandidates.begin(), kCandidates.end());
  if (std::find(candidates.begin(), candidates.end(), prior) == candidates.end()) candidates.push_back(prior);
  std::vector<Score> scores(candidates.size());
  std::size_t rows = 0;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::uint8_t d = candidates[c];
    if (d != prior && d != ',' && (seen[d] == 0 || (rare(d) && seen[d] < 2 * lines))) continue;
    const Reading r = read(body.data(), n, whole, d, shiftJis);
    rows = std::max(rows, r.counts.size());
    scores[c] = score(r, header);
    // A column of times is one column; a single space delimits no empty
    // fields (text aligned by runs of spaces is not split by one).
    if (d == ':' && r.clockLike) scores[c].applies = false;
    if (d == ' ' && r.emptyFields > 0) scores[c].applies = false;
  }
  const auto scoreOf = [&](std::uint8_t d) {
    return scores[static_cast<std::size_t>(std::find(candidates.begin(), candidates.end(), d) - candidates.begin())];
  };
  // One line says nothing about a table: the prior, unless the name asks for
  // another delimiter that splits it.
  if (rows < 2) {
    if (!given && named != ',' && scoreOf(named).applies) return result(named);
    return result(given ? prior : ',');
  }

  const Score priorScore = scoreOf(prior);
  std::uint8_t best = prior;
  double bestValue = -1;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::uint8_t d = candidates[c];
    const Score& s = scores[c];
    if (d == prior || !s.applies) continue;
    if (rare(d) && (s.width < 3 || s.rows < 3 || s.value < 0.85)) continue;
    if (s.value > bestValue) {
      bestValue = s.value;
      best = d;
    }
  }
  if (best == prior) return result(prior);
  // Another delimiter replaces the prior only when its table is clearly the
  // better one, or when the prior makes no table at all and it makes a good one.
  const bool clear = priorScore.applies ? bestValue > priorScore.value + 0.1 : bestValue >= 0.7;
  return result(clear ? best : prior);
}

std::string delimiterName(std::uint8_t byte) {
  switch (byte) {
    case ',': return "comma";
    case '\t': return "tab";
    case ';': return "semicolon";
    case '|': return "pipe";
    case ':': return "colon";
    case '^': return "caret";
    case '#': return "hash";
    case ' ': return "space";
    default: return std::string(1, static_cast<char>(byte));
  }
}

std::string delimiterLabel(std::uint8_t byte) {
  switch (byte) {
    case ',': return "カンマ";
    case '\t': return "タブ";
    case ';': return "セミコロン";
    case '|': return "パイプ";
    case ':': return "コロン";
    case '^': return "キャレット";
    case '#': return "シャープ";
    case ' ': return "スペース";
    default: return "「" + std::string(1, static_cast<char>(byte)) + "」";
  }
}

std::optional<std::uint8_t> parseDelimiter(std::string_view text) {
  for (std::uint8_t d : kCandidates)
    if (text == delimiterName(d)) return d;
  std::uint8_t byte = 0;
  if (text == "\\t") byte = '\t';
  else if (text.size() == 1) byte = static_cast<std::uint8_t>(text[0]);
  else return std::nullopt;
  if (!validDelimiter(byte)) return std::nullopt;
  return byte;
}

}  // namespace qv
