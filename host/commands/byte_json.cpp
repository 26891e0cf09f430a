#include "commands/byte_json.h"

#include <array>
#include <cstring>

namespace qv::host {

namespace {

struct DigitTable {
  std::array<char, 256 * 4> text{};  // up to three digits and a comma
  std::array<std::uint8_t, 256> len{};
  DigitTable() {
    for (int v = 0; v < 256; ++v) {
      const std::string s = std::to_string(v) + ",";
      for (std::size_t k = 0; k < s.size(); ++k) text[v * 4 + k] = s[k];
      len[v] = static_cast<std::uint8_t>(s.size());
    }
  }
};

const DigitTable kDigits;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Writes "n," for every byte at p, which has room for four characters per
// byte; returns the end.
char* writeElements(std::span<const std::uint8_t> bytes, char* p) {
  for (std::uint8_t b : bytes) {
    // Copy all four slots; only len of them count.
    std::memcpy(p, &kDigits.text[b * 4], 4);
    p += kDigits.len[b];
  }
  return p;
}

}  // namespace

std::size_t writeJsonArray(std::span<const std::uint8_t> bytes, char* out) {
  char* p = out;
  *p++ = '[';
  p = writeElements(bytes, p);
  if (!bytes.empty()) --p;  // drop the last comma
  *p++ = ']';
  return static_cast<std::size_t>(p - out);
}

std::string bytesToJsonArray(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.resize(2 + bytes.size() * 4);
  out.resize(writeJsonArray(bytes, out.data()));
  return out;
}

std::optional<std::size_t> exactJsonArrayLength(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  if (text.size() == 2) return 0;
  std::size_t commas = 0;
  for (char c : text) commas += c == ',';
  return commas + 1;
}

bool readExactJsonArray(std::string_view text, std::uint8_t* out, std::size_t count) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  const char* p = text.data() + 1;
  const char* const end = text.data() + text.size() - 1;  // on the closing bracket
  if (p == end) return count == 0;
  for (std::size_t k = 0; k < count; ++k) {
    // One element: 0, or 1-3 digits without a leading zero, at most 255;
    // then a comma, or the end after the last one.
    if (p == end || !isDigit(*p)) return false;
    unsigned v = static_cast<unsigned>(*p++ - '0');
    if (v != 0 && p != end && isDigit(*p)) {
      v = v * 10 + static_cast<unsigned>(*p++ - '0');
      if (p != end && isDigit(*p)) v = v * 10 + static_cast<unsigned>(*p++ - '0');
    }
    if (v > 255) return false;
    out[k] = static_cast<std::uint8_t>(v);
    if (k + 1 < count) {
      if (p == end || *p != ',') return false;
      ++p;
    }
  }
  return p == end;
}

JsonArrayWriter::JsonArrayWriter(std::size_t expected) : text_(SharedText::withCapacity(2 + expected * 4)) {
  text_.resize(1);
  text_.data()[0] = '[';
}

void JsonArrayWriter::append(std::span<const std::uint8_t> bytes) {
  text_.resize(at_ + bytes.size() * 4);
  at_ = static_cast<std::size_t>(writeElements(bytes, text_.data() + at_) - text_.data());
}

SharedText JsonArrayWriter::finish() {
  if (at_ > 1) --at_;  // drop the last comma
  text_.resize(at_ + 1);
  text_.data()[at_] = ']';
  return std::move(text_);
}

std::optional<ParsedBytes> parseJsonByteArray(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  ParsedBytes out;
  // Every element takes at least two characters with its comma. Left
  // uninitialised: the pages a short array never reaches are never touched.
  out.data.reset(new std::uint8_t[text.size() / 2 + 1]);
  std::uint8_t* dst = out.data.get();

  auto skipSpace = [&] {
    while (p != end && isSpace(*p)) ++p;
  };
  skipSpace();
  if (p != end && *p == ']') {
    out.length = static_cast<std::size_t>(p + 1 - text.data());
    return out;
  }
  for (;;) {
    skipSpace();
    // One element: 0, or 1-3 digits without a leading zero, at most 255.
    if (p == end || !isDigit(*p)) return std::nullopt;
    unsigned v = static_cast<unsigned>(*p++ - '0');
    if (v != 0) {
      if (p != end && isDigit(*p)) {
        v = v * 10 + static_cast<unsigned>(*p++ - '0');
        if (p != end && isDigit(*p)) v = v * 10 + static_cast<unsigned>(*p++ - '0');
      }
    }
    if (v > 255 || (p != end && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E'))) return std::nullopt;
    *dst++ = static_cast<std::uint8_t>(v);
    if (p != end && *p == ',') {
      ++p;
      continue;
    }
    skipSpace();
    if (p == end) return std::nullopt;
    if (*p == ']') break;
    if (*p != ',') return std::nullopt;
    ++p;
  }
  out.size = static_cast<std::size_t>(dst - out.data.get());
  out.length = static_cast<std::size_t>(p + 1 - text.data());
  return out;
}

}  // namespace qv::host
