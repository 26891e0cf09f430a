/*
 * Checks how an encoding is chosen from raw bytes. Fixed inputs pin the name, BOM length and label
 * that detectEncoding reports, and random inputs compare looksLikeUtf8 with a slow reference that
 * reads one sequence at a time. The reference shares the scan's loose rule: it looks at lead
 * ranges and continuation bits, not at the code point they encode. A last test overrides a
 * detected result by hand.
 */
#include <gtest/gtest.h>

#include <random>

#include "encoding/detect.h"

namespace qv {
namespace {

// bom is the length of the mark in bytes, so EF BB BF gives 3 and input without a mark gives 0.
struct DetectCase {
  const char* what;
  Bytes bytes;
  const char* name;
  int bom;
  const char* label;
};

TEST(DetectEncoding, Table) {
  const DetectCase cases[] = {
      {"empty buffer", {}, "utf-8", 0, "UTF-8"},
      {"pure ASCII", {'a', ',', 'b', '\r', '\n'}, "utf-8", 0, "UTF-8"},
      {"UTF-8 BOM", {0xEF, 0xBB, 0xBF, 'a'}, "utf-8", 3, "UTF-8 BOM"},
      {"UTF-8 BOM alone", {0xEF, 0xBB, 0xBF}, "utf-8", 3, "UTF-8 BOM"},
      {"BOM cut short", {0xEF, 0xBB}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"UTF-16LE BOM", {0xFF, 0xFE, 0x00, 0x00}, "utf-16le", 2, "UTF-16LE"},
      {"UTF-16BE BOM", {0xFE, 0xFF, 0x00, 'a'}, "utf-16be", 2, "UTF-16BE"},
      {"lone FF", {0xFF}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"two-byte UTF-8", {0xC3, 0xA9}, "utf-8", 0, "UTF-8"},
      {"three-byte UTF-8 (あ)", {0xE3, 0x81, 0x82}, "utf-8", 0, "UTF-8"},
      {"four-byte UTF-8", {0xF0, 0x9F, 0x98, 0x80}, "utf-8", 0, "UTF-8"},
      {"cut short at the end", {'a', 0xE3, 0x81}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"lead byte last", {'a', 0xC3}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"C0 80 is no lead", {0xC0, 0x80}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"overlong E0 80 80 passes", {0xE0, 0x80, 0x80}, "utf-8", 0, "UTF-8"},
      {"surrogate ED A0 80 passes", {0xED, 0xA0, 0x80}, "utf-8", 0, "UTF-8"},
      {"above U+10FFFF passes", {0xF4, 0x90, 0x80, 0x80}, "utf-8", 0, "UTF-8"},
      {"F5 is no lead", {0xF5, 0x80, 0x80, 0x80}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"bad continuation", {0xE3, 0x41, 0x82}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"Shift_JIS あ", {0x82, 0xA0}, "shift-jis", 0, "Shift_JIS(推定)"},
      {"failure after long ASCII run",
       [] { Bytes b(1000, 'x'); b.push_back(0x82); b.push_back(0xA0); return b; }(),
       "shift-jis", 0, "Shift_JIS(推定)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodingInfo e = detectEncoding(c.bytes);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.bom, c.bom);
    EXPECT_EQ(e.label, c.label);
  }
}

// The plain reading of the rule, one sequence after another: ASCII, or a lead
// C2..DF, E0..EF, F0..F4 followed by 1, 2, 3 bytes 80..BF.
bool utf8BySequences(const Bytes& b) {
  for (std::size_t p = 0; p < b.size();) {
    const std::uint8_t lead = b[p];
    // 9 marks a byte that cannot lead: 80..C1 and F5..FF. For example, C3 needs one more byte, E3
    // two and F0 three.
    const std::size_t cont = lead < 0x80 ? 0 : lead < 0xC2 ? 9 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : 9;
    // The last byte of the sequence, p + cont, must lie inside the buffer. With 'a' E3 81, p is 1
    // and cont is 2, so 3 >= 3 rejects the cut sequence before any read past the end.
    if (cont == 9 || p + cont >= b.size()) return false;
    for (std::size_t k = 1; k <= cont; ++k)
      if ((b[p + k] & 0xC0) != 0x80) return false;
    p += cont + 1;
  }
  return true;
}

// Text made of ASCII runs and whole sequences, sometimes with one byte
// changed or the end cut, so that both answers come up; the sequences fall
// across every position of the scan's blocks.
TEST(DetectEncoding, Utf8ScanAgreesWithTheSequenceReading) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(22);
  const std::uint8_t odd[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 'a'};
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes b(random() % 70, 'x');
    // The limit is drawn again on each pass, but the loop cannot end below 40 bytes. The modulo by
    // b.size() and the cut of up to two bytes below rely on that.
    while (b.size() < 40 + random() % 60) {
      const unsigned kind = random() % 4;
      const std::uint8_t leads[] = {0, 0xC2, 0xE3, 0xF0};
      if (kind == 0) {
        b.push_back(static_cast<std::uint8_t>('a' + random() % 26));
        continue;
      }
      // kind is also the number of continuation bytes. The leads come out as C2..C9, E3..EA or
      // F0..F4, so the text is valid until a byte is changed or cut.
      b.push_back(static_cast<std::uint8_t>(leads[kind] + (kind == 3 ? random() % 5 : random() % 8)));
      for (unsigned k = 0; k < kind; ++k) b.push_back(static_cast<std::uint8_t>(0x80 + random() % 64));
    }
    if (random() % 2) b[random() % b.size()] = odd[random() % std::size(odd)];
    if (random() % 4 == 0) b.resize(b.size() - random() % 3);
    const bool expected = utf8BySequences(b);
    accepted += expected;
    ASSERT_EQ(looksLikeUtf8(b), expected) << "round " << round;
  }
  // Guards the generator: if nearly all inputs had the same answer, agreement would prove little.
  EXPECT_GT(accepted, 2000);
  EXPECT_LT(accepted, 18000);
}

TEST(DetectEncoding, ManualChoiceKeepsTheDetectedBom) {
  const Bytes withBom = {0xEF, 0xBB, 0xBF, 'a'};
  // The override replaces name and label, but the three BOM bytes are still in the buffer, so
  // their length has to survive.
  const EncodingInfo e = withManualEncoding(detectEncoding(withBom), "shift-jis");
  EXPECT_EQ(e.name, "shift-jis");
  EXPECT_EQ(e.bom, 3);
  EXPECT_EQ(e.label, "shift-jis(手動)");
  EXPECT_EQ(withManualEncoding(detectEncoding(Bytes{}), "iso-2022-jp").label, "iso-2022-jp(手動)");
}

}  // namespace
}  // namespace qv
