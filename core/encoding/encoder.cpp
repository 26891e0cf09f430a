// Encoders: UTF-8 by its rules; every other encoding by a reverse table that
// is read off its own decoder, so that what is written always reads back as
// the same text.
#include "encoding/encoder.h"

#include <vector>

#include "encoding/decode.h"

namespace qv {

namespace {

constexpr std::uint8_t kQuestionMark = 0x3F;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls f(codePoint) for each code point of the text; a surrogate without its
// partner is passed as itself.
template <class F>
void forEachCodePoint(std::u16string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      f(char32_t(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else {
      f(char32_t(c));
    }
  }
}

class Utf8Encoder final : public ByteEncoder {
 public:
  // A lone surrogate is not a character and cannot be written as one: it is
  // written as U+FFFD, as the standard's UTF-8 encoder does, and counts as
  // unrepresentable so that a caller can ask first.
  bool has(char32_t cp) const override { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

  void encodeAppend(std::u16string_view text, Bytes& out) const override {
    out.reserve(out.size() + text.size() * 3);
    forEachCodePoint(text, [&](char32_t cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      if (cp < 0x80) {
        out.push_back(std::uint8_t(cp));
      } else if (cp < 0x800) {
        out.push_back(std::uint8_t(0xC0 | cp >> 6));
        out.push_back(std::uint8_t(0x80 | (cp & 0x3F)));
      } else if (cp < 0x10000) {
        out.push_back(std::uint8_t(0xE0 | cp >> 12));
        out.push_back(std::uint8_t(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (cp & 0x3F)));
      } else {
        out.push_back(std::uint8_t(0xF0 | cp >> 18));
        out.push_back(std::uint8_t(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(std::uint8_t(0x80 | (cp & 0x3F)));
      }
    });
  }
};

// One entry per BMP code point: a single byte (< 0x100), a pair as
// lead << 8 | trail, or kAbsent.
class TableEncoder final : public ByteEncoder {
 public:
  static constexpr std::uint16_t kAbsent = 0xFFFF;  // no probed pair is FF FF

  explicit TableEncoder(Encoding encoding) : table_(0x10000, kAbsent) {
    const auto probe = [&](std::initializer_list<std::uint8_t> bytes, std::uint16_t entry) {
      decoded_.clear();
      decodeAppend(encoding, ByteView(bytes.begin(), bytes.size()), decoded_);
      if (decoded_.size() == 1 && decoded_[0] != 0xFFFD) table_[decoded_[0]] = entry;  // the last probe wins
    };
    for (unsigned b = 0; b < 256; ++b) probe({std::uint8_t(b)}, std::uint16_t(b));
    const bool euc = encoding == Encoding::EucJp;
    for (unsigned lead = 0x80; lead <= 0xFE; ++lead) {
      const bool leadOk = euc ? (lead == 0x8E || lead >= 0xA1) : ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
      if (!leadOk) continue;
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const bool trailOk = euc ? trail >= 0xA1 : (trail != 0x7F && trail <= 0xFC);
        if (trailOk) probe({std::uint8_t(lead), std::uint8_t(trail)}, std::uint16_t(lead << 8 | trail));
      }
    }
    decoded_ = {};
  }

  bool has(char32_t cp) const override { return cp < 0x10000 && table_[cp] != kAbsent; }

  void encodeAppend(std::u16string_view text, Bytes& out) const override {
    out.reserve(out.size() + text.size() * 2);
    forEachCodePoint(text, [&](char32_t cp) {
      const std::uint16_t e = cp < 0x10000 ? table_[cp] : kAbsent;
      if (e == kAbsent) {
        out.push_back(kQuestionMark);
      } else if (e < 0x100) {
        out.push_back(std::uint8_t(e));
      } else {
        out.push_back(std::uint8_t(e >> 8));
        out.push_back(std::uint8_t(e & 0xFF));
      }
    });
  }

 private:
  std::vector<std::uint16_t> table_;
  std::u16string decoded_;  // scratch while probing
};

std::shared_ptr<const ByteEncoder> makeEncoder(Encoding encoding) {
  if (encoding == Encoding::Utf8) return std::make_shared<Utf8Encoder>();
  return std::make_shared<TableEncoder>(encoding);
}

template <Encoding E>
const std::shared_ptr<const ByteEncoder>& sharedEncoder() {
  static const std::shared_ptr<const ByteEncoder> encoder = makeEncoder(E);
  return encoder;
}

}  // namespace

std::size_t ByteEncoder::unrepresentableCount(std::u16string_view text) const {
  std::size_t count = 0;
  forEachCodePoint(text, [&](char32_t cp) { count += has(cp) ? 0 : 1; });
  return count;
}

std::shared_ptr<const ByteEncoder> buildEncoder(std::string_view label) {
  const auto encoding = encodingForLabel(label);
  if (!encoding) return nullptr;
  switch (*encoding) {
    case Encoding::Utf8: return sharedEncoder<Encoding::Utf8>();
    case Encoding::Utf16le: return sharedEncoder<Encoding::Utf16le>();
    case Encoding::Utf16be: return sharedEncoder<Encoding::Utf16be>();
    case Encoding::ShiftJis: return sharedEncoder<Encoding::ShiftJis>();
    case Encoding::EucJp: return sharedEncoder<Encoding::EucJp>();
    case Encoding::Iso2022jp: return sharedEncoder<Encoding::Iso2022jp>();
  }
  return nullptr;
}

Bytes bomBytes(std::string_view label) {
  if (label == "utf-8") return {0xEF, 0xBB, 0xBF};
  if (label == "utf-16le") return {0xFF, 0xFE};
  if (label == "utf-16be") return {0xFE, 0xFF};
  return {};
}

}  // namespace qv
