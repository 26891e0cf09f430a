// Why each entry is here: Shift_JIS and EUC-JP hold these characters only in
// the form on the right (what the decoders give for their bytes), while input
// methods on Linux and macOS, and text copied from elsewhere, give the form on
// the left. Each pair is one character of JIS X 0208 as two Unicode mappings
// read it, so writing the right-hand form keeps what the user typed.
//
//   〜 U+301C WAVE DASH                → ～ U+FF5E FULLWIDTH TILDE       (81 60 / A1 C1)
//   − U+2212 MINUS SIGN                → － U+FF0D FULLWIDTH HYPHEN-MINUS (81 7C / A1 DD)
//   ‖ U+2016 DOUBLE VERTICAL LINE      → ∥ U+2225 PARALLEL TO            (81 61 / A1 C2)
//   — U+2014 EM DASH                   → ― U+2015 HORIZONTAL BAR          (81 5C / A1 BD)
//   ¢ U+00A2 CENT SIGN                 → ￠ U+FFE0 FULLWIDTH CENT SIGN    (81 91 / A1 F1)
//   £ U+00A3 POUND SIGN                → ￡ U+FFE1 FULLWIDTH POUND SIGN   (81 92 / A1 F2)
//   ¥ U+00A5 YEN SIGN                  → ￥ U+FFE5 FULLWIDTH YEN SIGN     (81 8F / A1 EF)
//   ¦ U+00A6 BROKEN BAR                → ￤ U+FFE4 FULLWIDTH BROKEN BAR   (FA 55 / FC FC)
//   ¬ U+00AC NOT SIGN                  → ￢ U+FFE2 FULLWIDTH NOT SIGN     (FA 54 / FC FB)
//   ‾ U+203E OVERLINE                  → ￣ U+FFE3 FULLWIDTH MACRON       (81 50 / A1 B1)
//
// The bytes are those the encoders write (where a character has two forms,
// the one the standard's tables list last).
//
// The yen sign and the overline are the single bytes 5C and 7E of JIS X 0201,
// but the decoders read those bytes as the backslash and the tilde, so
// writing them so would show another character; the full-width forms read
// back as what was typed. A form is used only where the encoding can write
// it (ISO-2022-JP, which writes ASCII only here, keeps "?").
#include "encoding/variants.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

constexpr std::array<UsualForm, 10> kForms{{
    {0x00A2, 0xFFE0},
    {0x00A3, 0xFFE1},
    {0x00A5, 0xFFE5},
    {0x00A6, 0xFFE4},
    {0x00AC, 0xFFE2},
    {0x2014, 0x2015},
    {0x2016, 0x2225},
    {0x203E, 0xFFE3},
    {0x2212, 0xFF0D},
    {0x301C, 0xFF5E},
}};

// The form to write for c, or 0 when c stays as it is.
char32_t replacementOf(const ByteEncoder& encoder, char16_t c) {
  if (encoder.has(c)) return 0;
  const char32_t usual = usualFormOf(c);
  return usual && encoder.has(usual) ? usual : 0;
}

}  // namespace

std::span<const UsualForm> usualForms() { return kForms; }

char32_t usualFormOf(char32_t typed) {
  const auto at = std::lower_bound(kForms.begin(), kForms.end(), typed,
                                   [](const UsualForm& f, char32_t cp) { return f.typed < cp; });
  return at != kForms.end() && at->typed == typed ? at->usual : 0;
}

// Every entry of the table is in the Basic Multilingual Plane and no
// surrogate, so the text is walked by code units.
std::u16string withUsualForms(const ByteEncoder& encoder, std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (const char32_t usual = replacementOf(encoder, c)) c = static_cast<char16_t>(usual);
  return out;
}

std::size_t usualFormCount(const ByteEncoder& encoder, std::u16string_view text) {
  std::size_t n = 0;
  for (const char16_t c : text) n += replacementOf(encoder, c) ? 1 : 0;
  return n;
}

}  // namespace qv
