/*
 * Checks the decoders against hand-written byte sequences and against reference files, and the
 * encoding labels in both directions. Malformed input must give exactly as many U+FFFD as the
 * standard's decoders do, and the bytes after an error must be read from the right place.
 * Hand-written cases are compared as hexadecimal code units, while the reference files, stored as
 * UTF-8, are compared after converting the decoded text with a converter local to the tests. The
 * vector test needs its files in a fixed system directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "encoding/decode.h"

namespace qv {
namespace {

// UTF-16 to UTF-8 for readable failure messages and for comparing with
// reference texts stored as UTF-8; written out here so that it does not lean on
// the code under test.
std::string toUtf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A lead unit is joined only with a trail unit right behind it, and the length test keeps the
    // look ahead inside the view. D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hexadecimal;
    // ++i consumes the trail so that the loop does not visit it again.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    // An unpaired surrogate is not dropped: it falls through to the three-byte form, D800 giving
    // ED A0 80, and so still differs from any valid UTF-8 reference.
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // Shifts bind tighter than |, so no parentheses are needed: U+00A5 gives C0 | 2 = C2, then
      // 80 | 25 = A5.
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+3042 gives E0 | 3, 80 | 1 and 80 | 2, that is E3 81 82.
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      // U+1F600 gives F0 | 0, 80 | 1F, 80 | 18 and 80 | 0, that is F0 9F 98 80.
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Writes one group per UTF-16 unit, so a surrogate pair appears as two. NUL, U+FEFF and characters
// that look alike on screen become distinguishable in a failure message.
std::string hex(std::u16string_view s) {
  std::string out;
  // Four digits, a blank and the terminator take six bytes, and a char16_t never needs more than
  // four digits.
  char buf[8];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
    out += buf;
  }
  return out;
}

struct Case {
  const char* what;
  Encoding encoding;
  Bytes bytes;
  std::u16string text;
};

// In the double-byte encodings a bad trail is read again only if it is ASCII: Shift_JIS 85 40
// gives an error and "@", while 85 80 gives one error for both bytes. ISO-2022-JP also carries a
// mode: an escape that directly follows another, with no text between them, is an error, but one
// at the very start is not.
TEST(Decode, StandardBehaviour) {
  using E = Encoding;
  // Each R in an expected text stands for one error. In UTF-8 a byte that cannot continue the
  // sequence ends it and is read again: after E0 the 80 is out of range, so E0 80 80 gives three
  // errors. E3 81 at the end is a good beginning cut short and gives only one.
  const std::u16string R = u"\uFFFD";
  // The user-defined area of Shift_JIS is computed, not looked up: a lead has 188 trails, with 7F
  // skipped. F0 40 is the first place, U+E000; F9 FC is 9 * 188 + 187 = 1879, hexadecimal 757,
  // hence U+E757.
  const Case cases[] = {
      {"empty", E::Utf8, {}, u""},
      {"UTF-8 BOM dropped", E::Utf8, {0xEF, 0xBB, 0xBF, 'a'}, u"a"},
      {"only the first BOM dropped", E::Utf8, {0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}, u"\uFEFF"},
      {"BOM not at the start kept", E::Utf8, {'a', 0xEF, 0xBB, 0xBF}, u"a\uFEFF"},
      {"BOM cut short", E::Utf8, {0xEF, 0xBB}, R},
      {"C0 80: two errors", E::Utf8, {0xC0, 0x80}, R + R},
      {"overlong E0 80 80: three errors", E::Utf8, {0xE0, 0x80, 0x80}, R + R + R},
      {"surrogate ED A0 80: three errors", E::Utf8, {0xED, 0xA0, 0x80}, R + R + R},
      {"above U+10FFFF: four errors", E::Utf8, {0xF4, 0x90, 0x80, 0x80}, R + R + R + R},
      {"truncated at the end: one error", E::Utf8, {'x', 0xE3, 0x81}, u"x" + R},
      {"bad continuation is read again", E::Utf8, {0xE3, 'A', 0x82}, R + u"A" + R},
      {"four bytes to a surrogate pair", E::Utf8, {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
      {"NUL kept", E::Utf8, {'a', 0, 'b'}, std::u16string(u"a\0b", 3)},
      {"long ASCII then あ", E::Utf8,
       [] { Bytes b(40, 'z'); b.push_back(0xE3); b.push_back(0x81); b.push_back(0x82); return b; }(),
       std::u16string(40, u'z') + u"あ"},

      {"UTF-16LE BOM dropped", E::Utf16le, {0xFF, 0xFE, 'A', 0}, u"A"},
      {"UTF-16LE: FE FF is no BOM", E::Utf16le, {0xFE, 0xFF, 0, 'A'}, u"\uFFFE\u4100"},
      {"UTF-16LE odd byte", E::Utf16le, {'A', 0, 'B'}, u"A" + R},
      {"UTF-16LE pair", E::Utf16le, {0x3D, 0xD8, 0x00, 0xDE}, u"\U0001F600"},
      {"UTF-16LE lone lead at the end", E::Utf16le, {'A', 0, 0x3D, 0xD8}, u"A" + R},
      {"UTF-16LE lone lead and an odd byte: one error", E::Utf16le, {0x3D, 0xD8, 'A'}, R},
      {"UTF-16LE lead then a unit read again", E::Utf16le, {0x3D, 0xD8, 'A', 0}, R + u"A"},
      {"UTF-16LE lead then lead then trail", E::Utf16le, {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}, R + u"\U0001F600"},
      {"UTF-16LE lone trail", E::Utf16le, {0x00, 0xDC, 'A', 0}, R + u"A"},
      {"UTF-16BE BOM dropped", E::Utf16be, {0xFE, 0xFF, 0, 'A'}, u"A"},
      {"UTF-16BE pair", E::Utf16be, {0xD8, 0x3D, 0xDE, 0x00}, u"\U0001F600"},

      {"Shift_JIS あ", E::ShiftJis, {0x82, 0xA0}, u"あ"},
      {"Shift_JIS 5C and 7E stay ASCII", E::ShiftJis, {0x5C, 0x7E}, u"\\~"},
      {"Shift_JIS 80", E::ShiftJis, {0x80}, u"\u0080"},
      {"Shift_JIS A0, FD, FE, FF", E::ShiftJis, {0xA0, 0xFD, 0xFE, 0xFF}, R + R + R + R},
      {"Shift_JIS half-width katakana", E::ShiftJis, {0xA1, 0xB1, 0xDF}, u"｡ｱﾟ"},
      {"Shift_JIS user-defined area", E::ShiftJis, {0xF0, 0x40, 0xF9, 0xFC}, u"\uE000\uE757"},
      {"Shift_JIS both forms of ≒", E::ShiftJis, {0x81, 0xE0, 0x87, 0x90}, u"≒≒"},
      {"Shift_JIS lead at the end", E::ShiftJis, {'a', 0x82}, u"a" + R},
      {"Shift_JIS ASCII trail read again", E::ShiftJis, {0x82, 'A'}, R + u"A"},
      {"Shift_JIS bad non-ASCII trail consumed", E::ShiftJis, {0x82, 0xFD, 'A'}, R + u"A"},
      {"Shift_JIS pair without a character", E::ShiftJis, {0x85, 0x80}, R},
      {"Shift_JIS pair without a character, ASCII trail", E::ShiftJis, {0x85, 0x40}, R + u"@"},

      {"EUC-JP あ", E::EucJp, {0xA4, 0xA2}, u"あ"},
      {"EUC-JP half-width katakana", E::EucJp, {0x8E, 0xB1}, u"ｱ"},
      {"EUC-JP 8E with a bad ASCII trail", E::EucJp, {0x8E, 'A'}, R + u"A"},
      {"EUC-JP 8E E0", E::EucJp, {0x8E, 0xE0}, R},
      {"EUC-JP JIS X 0212", E::EucJp, {0x8F, 0xA2, 0xAF}, u"\u02D8"},
      {"EUC-JP JIS X 0212 without a character", E::EucJp, {0x8F, 0xA1, 0xA1}, R},
      {"EUC-JP 8F at the end", E::EucJp, {0x8F}, R},
      {"EUC-JP 8F row at the end", E::EucJp, {0x8F, 0xA2}, R},
      {"EUC-JP 8F ASCII", E::EucJp, {0x8F, 'A'}, R + u"A"},
      {"EUC-JP 8F row ASCII", E::EucJp, {0x8F, 0xA2, 'A'}, R + u"A"},
      {"EUC-JP lead ASCII", E::EucJp, {0xA4, 'A'}, R + u"A"},
      {"EUC-JP lone 80 and FF", E::EucJp, {0x80, 0xFF}, R + R},
      // A JIS X 0212 sequence that fails on its third byte ends the JIS X 0212
      // state: the next pair is JIS X 0208 (Chromium keeps the state instead).
      {"EUC-JP JIS X 0212 fails, then a pair", E::EucJp, {0x8F, 0xA2, 0x80, 0xB0, 0xA4}, R + u"阿"},
      {"EUC-JP JIS X 0212 fails on ASCII, then a pair", E::EucJp, {0x8F, 0xA2, 'A', 0xB0, 0xA4}, R + u"A阿"},
      {"EUC-JP JIS X 0212 fails on 8E", E::EucJp, {0x8F, 0xA2, 0x8E, 0xB1, 0xB0, 0xA4}, R + u"\u7893" + R},

      {"ISO-2022-JP あ", E::Iso2022jp, {0x1B, '$', 'B', 0x24, 0x22, 0x1B, '(', 'B', 'a'}, u"あa"},
      {"ISO-2022-JP Roman", E::Iso2022jp, {0x1B, '(', 'J', 0x5C, 0x7E, 'a'}, u"¥‾a"},
      {"ISO-2022-JP katakana", E::Iso2022jp, {0x1B, '(', 'I', 0x31, 0x60}, u"ｱ" + R},
      {"ISO-2022-JP JIS C 6226", E::Iso2022jp, {0x1B, '$', '@', 0x24, 0x22}, u"あ"},
      {"ISO-2022-JP SO, SI are errors", E::Iso2022jp, {0x0E, 0x0F}, R + R},
      {"ISO-2022-JP two escapes in a row", E::Iso2022jp, {0x1B, '$', 'B', 0x1B, '(', 'B', 'a'}, R + u"a"},
      {"ISO-2022-JP escape at the very start", E::Iso2022jp, {0x1B, '(', 'B', 'a'}, u"a"},
      {"ISO-2022-JP unknown escape", E::Iso2022jp, {0x1B, '$', 'A', 'b'}, R + u"$Ab"},
      {"ISO-2022-JP unknown escape in katakana", E::Iso2022jp, {0x1B, '(', 'I', 0x1B, '$', 'A'}, R + u"､ﾁ"},
      // A failed escape gives its two bytes back, read in the mode that was in
      // force (Chromium drops the second byte's error and, at the end in
      // two-byte mode, reads the $ as ASCII).
      {"ISO-2022-JP failed escape, then an error byte", E::Iso2022jp, {0x1B, '$', 0x0F, 'A'}, R + u"$" + R + u"A"},
      {"ISO-2022-JP failed escape on 80", E::Iso2022jp, {0x1B, '(', 0x80, 'A'}, R + u"(" + R + u"A"},
      {"ISO-2022-JP ESC $ at the end in two-byte mode", E::Iso2022jp, {0x1B, '$', 'B', 0x1B, '$'}, R + R},
      {"ISO-2022-JP lone ESC", E::Iso2022jp, {'a', 0x1B}, u"a" + R},
      {"ISO-2022-JP ESC $ at the end", E::Iso2022jp, {0x1B, '$'}, R + u"$"},
      {"ISO-2022-JP lead at the end", E::Iso2022jp, {0x1B, '$', 'B', 0x24}, R},
      {"ISO-2022-JP escape after a lead", E::Iso2022jp, {0x1B, '$', 'B', 0x24, 0x1B, '(', 'B', 'a'}, R + u"a"},
      {"ISO-2022-JP newline in two-byte mode", E::Iso2022jp, {0x1B, '$', 'B', '\n'}, R},
      {"ISO-2022-JP pair without a character", E::Iso2022jp, {0x1B, '$', 'B', 0x29, 0x21}, R},
      {"ISO-2022-JP high byte", E::Iso2022jp, {0x80, 'a'}, R + u"a"},
  };
  for (const auto& c : cases) {
    // The whole input goes in at once, so its end is the end of the stream and a sequence cut
    // short there must give its error in this call.
    const std::u16string got = decode(c.encoding, c.bytes);
    EXPECT_EQ(hex(got), hex(c.text)) << c.what;
  }
}

TEST(Decode, EachCallStartsFresh) {
  // A lead byte left at the end of one call does not reach into the next, and
  // appending keeps what was there.
  std::u16string out = u"x";
  // The unfinished pair has to end as U+FFFD here. Were the lead kept, the B1 of the next call
  // would complete 82 B1 and give こ instead of half-width ｱ.
  decodeAppend(Encoding::ShiftJis, Bytes{0x82}, out);
  decodeAppend(Encoding::ShiftJis, Bytes{0xB1}, out);
  // The escape adds no text, and the mode it selects ends with the call. The next bytes, 24 22,
  // therefore read as $ and a double quote; in two-byte mode they would be あ.
  decodeAppend(Encoding::Iso2022jp, Bytes{0x1B, '$', 'B'}, out);
  decodeAppend(Encoding::Iso2022jp, Bytes{0x24, 0x22}, out);
  EXPECT_EQ(hex(out), hex(u"x\uFFFD\uFF71$\"")) << toUtf8(out);
}

TEST(Decode, Labels) {
  for (auto label : {"utf-8", "utf-16le", "utf-16be", "shift-jis", "euc-jp", "iso-2022-jp"}) {
    const auto e = encodingForLabel(label);
    // ASSERT rather than EXPECT, because the next line dereferences e.
    ASSERT_TRUE(e) << label;
    EXPECT_EQ(labelOf(*e), label);
  }
  // Labels match exactly: another letter case, an underscore or a common alias finds nothing.
  for (auto label : {"", "UTF-8", "shift_jis", "sjis", "latin1"}) EXPECT_FALSE(encodingForLabel(label)) << label;
}

// Binary mode keeps line breaks and control bytes as stored. If the file cannot be opened, the
// failure is recorded and the returned text is empty, so callers still have to check its size.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// encoding_rs's decoder test vectors: every pointer of each index written out
// one per line (with errors where the index has no character), and the text
// the standard's decoder gives for it.
TEST(Decode, EncodingRsVectors) {
  const std::string dir = "/usr/share/cargo/registry/encoding_rs-0.8.31/src/test_data/";
  // JIS X 0208 and JIS X 0212 have no encoding of their own here; both are read through EUC-JP,
  // which reaches the second set by the prefix 8F.
  const struct {
    const char* input;
    const char* reference;
    Encoding encoding;
  } vectors[] = {
      {"shift_jis_in.txt", "shift_jis_in_ref.txt", Encoding::ShiftJis},
      {"jis0208_in.txt", "jis0208_in_ref.txt", Encoding::EucJp},
      {"jis0212_in.txt", "jis0212_in_ref.txt", Encoding::EucJp},
      {"iso_2022_jp_in.txt", "iso_2022_jp_in_ref.txt", Encoding::Iso2022jp},
  };
  for (const auto& v : vectors) {
    const std::string input = readFile(dir + v.input);
    const std::string reference = readFile(dir + v.reference);
    // Two empty files would compare as equal, so the input must have a real size before a match
    // means anything.
    ASSERT_GT(input.size(), 1000u) << v.input;
    const std::string got = toUtf8(decode(v.encoding, ByteView(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())));
    // Compare line by line so that a failure names the first line that differs.
    std::size_t gp = 0, rp = 0, line = 1, mismatches = 0;
    // Stops at five mismatches, so that a decoder that goes wrong throughout does not flood the
    // log.
    while ((gp < got.size() || rp < reference.size()) && mismatches < 5) {
      // find gives npos when no line break is left; min turns that into the text's length, so a
      // last line without a break is compared up to its end.
      const std::size_t ge = std::min(got.find('\n', gp), got.size());
      const std::size_t re = std::min(reference.find('\n', rp), reference.size());
      if (got.compare(gp, ge - gp, reference, rp, re - rp) != 0) {
        ++mismatches;
        ADD_FAILURE() << v.input << " line " << line << ": got \"" << got.substr(gp, ge - gp) << "\", want \""
                      << reference.substr(rp, re - rp) << "\"";
      }
      gp = ge + 1;
      rp = re + 1;
      ++line;
    }
    // Shows that the comparison really walked through the vectors; a loop ended early by
    // mismatches can fail here as well.
    EXPECT_GT(line, 5000u) << v.input;
  }
}

}  // namespace
}  // namespace qv
