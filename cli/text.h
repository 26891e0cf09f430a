#pragma once
// Text between the core's UTF-16 and the terminal's UTF-8, and the two ways
// the tool shows a text: quoted for people, as a JSON string for programs.
#include <string>
#include <string_view>

#include "csv/csv_index.h"

namespace qv::cli {

std::string toUtf8(std::u16string_view text);
// Bytes that are not UTF-8 become U+FFFD, as the decoder reads them.
std::u16string fromUtf8(std::string_view text);

// "text" with \" \\ \n \r \t and other control characters escaped, so that
// one cell always takes one line and an empty cell is still seen.
std::string quoted(std::string_view utf8);
// A JSON string literal.
std::string jsonString(std::string_view utf8);

// "CRLF", "LF", "CR", or "—" without a line break, as the status bar shows them.
std::string eolLabel(Eol eol);

}  // namespace qv::cli
