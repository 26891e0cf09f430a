/*
 * Converts between UTF-16 and UTF-8 through the core's encoder and decoder, and renders UTF-8 text
 * for output. Both quoted forms share one escaping loop that differs only in how it writes rare
 * control characters.
 */
#include "text.h"

#include <cstdio>

#include "encoding/decode.h"
#include "encoding/encoder.h"

namespace qv::cli {

std::string toUtf8(std::u16string_view text) {
  static const auto utf8 = buildEncoder("utf-8");
  Bytes out;
  utf8->encodeAppend(text, out);
  return std::string(out.begin(), out.end());
}

std::u16string fromUtf8(std::string_view text) {
  return decode(Encoding::Utf8, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

// Appends the text with quotes, backslashes and control characters escaped;
// `json` picks JSON's form of the escapes that differ.
std::string escaped(std::string_view utf8, bool json) {
  std::string out = "\"";
  for (const char ch : utf8) {
    // As a plain char, a byte of a multi-byte character could be negative and pass the c < 0x20
    // test below; unsigned, it is 0x80 or more and is copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, json ? "\\u%04x" : "\\x%02x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string quoted(std::string_view utf8) { return escaped(utf8, false); }
std::string jsonString(std::string_view utf8) { return escaped(utf8, true); }

std::string eolLabel(Eol eol) {
  switch (eol) {
    case Eol::Crlf: return "CRLF";
    case Eol::Lf: return "LF";
    case Eol::Cr: return "CR";
    case Eol::None: break;
  }
  return "—";
}

}  // namespace qv::cli
