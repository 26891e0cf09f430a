#pragma once
// Which byte separates the fields of a file, decided from a sample of its
// body (never the whole of it), or chosen by the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"

namespace qv {

struct DelimiterInfo {
  std::uint8_t byte = ',';
  // Read from the content where the file's name did not say so (a .csv that
  // turned out to hold semicolons, a .tsv that holds commas): shown as a guess.
  bool guessed = false;
  bool chosen = false;  // the user's choice, not detected
  bool operator==(const DelimiterInfo&) const = default;
};

// How many bytes of the body detection reads from its start: this many, or
// more where that holds fewer than kDelimiterSampleLines line breaks, up to
// the most.
inline constexpr std::size_t kDelimiterSampleBytes = std::size_t(16) << 10;
inline constexpr std::size_t kDelimiterSampleMostBytes = std::size_t(64) << 10;
inline constexpr std::size_t kDelimiterSampleLines = 40;

// The delimiter under which the sample's rows form the most uniform table
// with the most plausible cells, quotes respected, among comma, tab,
// semicolon, pipe, colon, caret, hash and a single space. Comma is the prior
// (tab for a name ending in .tsv or .tab): another wins only on clear
// evidence. One-column files and files of one line keep the prior.
// `shiftJis`: the bytes are Shift_JIS, whose second bytes of a character
// are not delimiters. `expectedDelimiter` replaces the prior, for a file
// that should share another's delimiter (the rows a merge appends): it is
// kept unless the file clearly has another.
DelimiterInfo detectDelimiter(ByteView body, std::string_view fileName = {}, bool shiftJis = false,
                              std::optional<std::uint8_t> expectedDelimiter = std::nullopt);

// A user's choice: a single ASCII byte that can delimit (not a quote, CR,
// LF or NUL); none otherwise.
std::optional<DelimiterInfo> chosenDelimiter(std::uint8_t byte);
bool validDelimiter(std::uint8_t byte);

// "comma", "tab", "semicolon", "pipe", "colon", "caret", "hash", "space", or
// the character itself.
std::string delimiterName(std::uint8_t byte);
// What the user sees, UTF-8: "カンマ", "タブ", "セミコロン", "パイプ", "コロン",
// "キャレット", "シャープ", "スペース", or the character in brackets (「~」).
std::string delimiterLabel(std::uint8_t byte);
// What the user types: a name above or a single character ("\t" too); none
// for anything else.
std::optional<std::uint8_t> parseDelimiter(std::string_view text);

}  // namespace qv
