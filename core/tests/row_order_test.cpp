// The sort's key order: UTF-8 bytes compared as UTF-16 code units, and whole
// sorts checked against a plain stable sort of the decoded cell texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "document/row_order.h"
#include "document/structural.h"
#include "document_fixtures.h"

namespace qv {
namespace {

using namespace std::string_literals;

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16(std::u32string_view text) {
  std::u16string units;
  for (char32_t c : text) {
    if (c < 0x10000) {
      units += char16_t(c);
    } else {
      units += char16_t(0xD800 + ((c - 0x10000) >> 10));
      units += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return units;
}

ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

int sign(int v) { return (v > 0) - (v < 0); }

// Characters from every range whose UTF-8 and UTF-16 orders could part:
// ASCII with NUL, two-byte, below and above the surrogates, private use,
// the top of the BMP and the supplementary planes.
constexpr char32_t kChars[] = {0x00,   0x01,    0x41,    0x7F,    0x80,     0x7FF,    0x800,   0xD7FF,
                               0xE000, 0xEFFF,  0xF000,  0xFF41,  0xFFFD,   0xFFFF,   0x10000, 0x1F600,
                               0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF, 0x3042, 0x61,   0x62};

TEST(RowOrder, Utf8ComparesAsUtf16CodeUnits) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"\uE000", U"\U00010000"},    // private use above every surrogate pair
      {U"\uFFFF", U"\U0010FFFF"},    // the top of the BMP above the top of the planes
      {U"\uD7FF", U"\U00010000"},    // below the surrogates: the other way round
      {U"\U0001F600", U"\uFF41"},    // a surrogate pair below a full-width letter
      {U"a", U"a\u0000"},            // a prefix first, also before NUL
      {U"ab", U"b"},
      {U"\uFF41x", U"\uFF41\U00010000"},
      {U"", U"\u0000"},
      {U"same text", U"same text"},
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(utf8(a) + " vs " + utf8(b));
    const int expected = sign(utf16(a).compare(utf16(b)));
    EXPECT_EQ(sign(compareUtf8AsUtf16(view(utf8(a)), view(utf8(b)))), expected);
    EXPECT_EQ(sign(compareUtf8AsUtf16(view(utf8(b)), view(utf8(a)))), -expected);
  }

  // Random texts of those characters, long enough to cross the 8-byte steps.
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::u32string a, b;
    for (std::size_t i = rng() % 12; i > 0; --i) a += kChars[rng() % std::size(kChars)];
    b = a.substr(0, rng() % (a.size() + 1));
    for (std::size_t i = rng() % 4; i > 0; --i) b += kChars[rng() % std::size(kChars)];
    ASSERT_EQ(sign(compareUtf8AsUtf16(view(utf8(a)), view(utf8(b)))), sign(utf16(a).compare(utf16(b))))
        << utf8(a) << " vs " << utf8(b);
  }
}

TEST(RowOrder, WellFormedUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80\xDF\xBF", true},
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},              // overlong
      {"\xC1\xBF", false},              // overlong
      {"\xE0\x9F\xBF", false},          // overlong
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF0\x8F\xBF\xBF", false},      // overlong
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},                  // a lone continuation byte
      {"a\xE3\x81", false},             // cut short
      {"\xE3\x81" "a", false},
      {"\xFF", false},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(isWellFormedUtf8(view(bytes)), expected);
  }
}

// Sorts documents by column 1 and compares the order of the row labels in
// column 0 with a stable sort of the decoded texts, the plain way.
void expectPlainOrder(const std::string& file, const std::string& label, const SortOptions& options) {
  auto doc = openText(file, label);
  ASSERT_EQ(doc->enc.name, label);
  const std::size_t head = std::size_t(options.skipRows);
  std::vector<std::size_t> order(doc->rows() - head);
  std::iota(order.begin(), order.end(), head);
  std::vector<std::u16string> keys(doc->rows());
  for (std::size_t r = 0; r < doc->rows(); ++r) keys[r] = doc->get(r, 1);
  const auto number = [&](std::size_t r) { return leadingNumber(keys[r]).value_or(1.7976931348623157e308); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (options.desc) std::swap(a, b);
    return options.numeric ? number(a) < number(b) : keys[a] < keys[b];
  });
  std::u16string expected, got;
  for (std::size_t r = 0; r < head; ++r) expected += doc->get(r, 0) + u"|";
  for (std::size_t r : order) expected += doc->get(r, 0) + u"|";
  const std::string before = text(doc->u8);
  const Outcome outcome = sortRows(*doc, 1, options);
  ASSERT_NE(outcome, Outcome::OutOfMemory);
  for (std::size_t r = 0; r < doc->rows(); ++r) got += doc->get(r, 0) + u"|";
  EXPECT_EQ(got, expected);
  if (outcome == Outcome::Changed) {
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(text(doc->u8), before);
  }
}

TEST(RowOrder, SortsAsThePlainStableSortOfTheTexts) {
  // Keys that tie in their first 8 bytes, escaped quotes, ill-formed bytes
  // (read as U+FFFD, which sorts above U+1F600 and below U+FFFF), private use
  // against supplementary characters, NUL, missing cells, numbers with -0.
  const std::string utf8File =
      "h,key\n"
      "1,abcdefgh2\n"
      "2,abcdefgh10\n"
      "3,\"abc\"\"defgh1\"\n"
      "4,abcdefgh\n"
      "5,\xEE\x80\x80\n"
      "6,\xF0\x9F\x98\x80\n"
      "7,\xFF\n"
      "8,\xEF\xBF\xBF\n"
      "9,\"\xEF\xBF\xBD\"\n"
      "10\n"
      "11,\n"
      "12,a\x00z\n"
      "13,a\n"
      "14,-0\n"
      "15,0\n"
      "16,abcdefgh2\n"
      "17,\"abc\"\"defgh1\"\n"
      "18,\xF0\x9F\x98\x80\n"
      "19,\xEE\x80\x80\n"
      "20,1e1\n"s;
  // Shift_JIS: あ, ア, ｱ, ア again, a two-byte form of a full-width letter.
  const std::string sjisFile =
      "h,key\n1,\x82\xA0\n2,\x83\x41\n3,\xB1\n4,\x83\x41\n5,\x82\x81\n6,b\n7,\x82\xA0\x82\xA0\n8,\x82\xA0\n";
  for (bool desc : {false, true}) {
    for (bool numeric : {false, true}) {
      SCOPED_TRACE(std::string(desc ? "desc" : "asc") + (numeric ? " numeric" : " text"));
      expectPlainOrder(utf8File, "utf-8", SortOptions{desc, numeric, 1});
      expectPlainOrder(sjisFile, "shift-jis", SortOptions{desc, numeric, 1});
    }
  }

  // Random rows of random characters; U+0001 stands for a sequence cut short.
  // Most keys share up to 16 characters, so that long runs tie in their
  // first 8 and 16 bytes and are sorted again on the bytes after those.
  std::mt19937 rng(3);
  const std::u32string shared = U"pqrstuvwxyzabcde";
  for (int round = 0; round < 40; ++round) {
    std::u32string file32 = U"h,key\n";
    for (int r = 0; r < 300; ++r) {
      for (char32_t c : std::to_string(r)) file32 += c;
      file32 += U',';
      const std::size_t kind = rng() % 4;
      if (kind > 0) file32 += shared.substr(0, kind == 1 ? 6 + rng() % 11 : 16);
      for (std::size_t i = rng() % (kind > 0 ? 6 : 4); i > 0; --i)
        file32 += kChars[1 + rng() % (std::size(kChars) - 1)];
      file32 += U'\n';
    }
    std::string file;
    for (char b : utf8(file32)) file += b == '\x01' ? "\xE3\x81"s : std::string(1, b);
    // Named: bytes like these could pass for another encoding.
    expectPlainOrder(file, "utf-8", SortOptions{rng() % 2 == 1, false, 1});
  }
}

}  // namespace
}  // namespace qv
