#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "document/filter.h"
#include "document_fixtures.h"
#include "text/case_map.h"

namespace qv {
namespace {

// Rows rejected, as row numbers.
std::vector<std::size_t> rejected(const CsvDocument& doc, const std::vector<FilterCondition>& conditions,
                                  std::size_t headerRows = 1) {
  // Row r is bit r % 32 of word r / 32, so row 37 is bit 5 of word 1.
  const std::vector<std::uint32_t> words = rejectedRows(doc, conditions, headerRows);
  // One word for each started group of 32 rows: 8 rows need one word, 33 need two.
  EXPECT_EQ(words.size(), (doc.rows() + 31) / 32);
  std::vector<std::size_t> out;
  // Runs over the unused bits of the last word as well, so a bit set past the last row shows up as
  // an extra row number.
  for (std::size_t r = 0; r < words.size() * 32; ++r)
    if (words[r / 32] >> (r % 32) & 1) out.push_back(r);
  return out;
}

TEST(Filter, RulesOfEachCondition) {
  // Row 0 is the header. Column B holds: xABCx, abc, ABC, "", (missing), "a""bc", 東京abc.
  auto doc = openText("h,H\r\n1,xABCx\r\n2,abc\r\n3,ABC\r\n4,\r\n5\r\n6,\"a\"\"bc\"\r\n7,東京abc\r\n");
  struct Case {
    const char* what;
    FilterOp op;
    std::u16string value;
    std::vector<std::size_t> rejected;
  };
  const Case cases[] = {
      {"contains ignores letter case", FilterOp::Contains, u"abc", {4, 5, 6}},
      {"contains with upper-case value", FilterOp::Contains, u"ABC", {4, 5, 6}},
      {"contains an escaped quote", FilterOp::Contains, u"a\"b", {1, 2, 3, 4, 5, 7}},
      {"contains non-ASCII text", FilterOp::Contains, u"東京", {1, 2, 3, 4, 5, 6}},
      {"contains the empty value keeps every row", FilterOp::Contains, u"", {}},
      {"equals is exact and case-sensitive", FilterOp::Equals, u"abc", {1, 3, 4, 5, 6, 7}},
      {"equals the empty value keeps the empty cells", FilterOp::Equals, u"", {1, 2, 3, 6, 7}},
      {"empty: a missing cell reads as empty", FilterOp::Empty, u"ignored", {1, 2, 3, 6, 7}},
      {"nonempty", FilterOp::NonEmpty, u"", {4, 5}},
  };
  // The helper's default of one header row applies here, which is why row 0 is in none of the
  // lists.
  for (const Case& c : cases) EXPECT_EQ(rejected(*doc, {{1, c.op, c.value}}), c.rejected) << c.what;
  EXPECT_EQ(rejected(*doc, {}), std::vector<std::size_t>{}) << "no conditions";
  EXPECT_EQ(rejected(*doc, {{1, FilterOp::Equals, u"nothing"}}, 3), (std::vector<std::size_t>{3, 4, 5, 6, 7}))
      << "header rows are exempt";
  // With no header rows, row 0 is tested too and fails, as "h" contains no 5. Only row 5 has a 5
  // in column 0 and nothing in column 1.
  EXPECT_EQ(rejected(*doc, {{0, FilterOp::Contains, u"5"}, {1, FilterOp::Empty, u""}}, 0),
            (std::vector<std::size_t>{0, 1, 2, 3, 4, 6, 7}))
      << "every condition must pass";
  EXPECT_EQ(rejected(*doc, {{9, FilterOp::NonEmpty, u""}}), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7}))
      << "a column past every row is empty";

  // An edited cell is read from the overlay, not from its bytes.
  doc->set(2, 1, u"zzz");
  // Row 4 was empty and now matches, while row 2 matched in the file and no longer does. Reading
  // the old bytes would get both wrong.
  doc->set(4, 1, u"ABC");
  EXPECT_EQ(rejected(*doc, {{1, FilterOp::Contains, u"abc"}}), (std::vector<std::size_t>{2, 5, 6}));
  // An unknown operator name falls back to Contains.
  EXPECT_EQ(filterOpNamed("other"), FilterOp::Contains);
}

TEST(Filter, LowerCaseIsTheUnicodeDefaultMapping) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"ABC xyz 123", u"abc xyz 123"},
      {u"ÀÉÎ ΑΒΓ АБВ", u"àéî αβγ абв"},
      {u"\u0130", u"i\u0307"},             // dotted capital I: two code points
      {u"\u212A", u"k"},                   // Kelvin sign
      {u"ΟΔΟΣ", u"οδος"},                  // capital sigma at a word's end
      {u"Σ", u"σ"},                        // ... alone it is not final
      {u"ΑΣΑ", u"ασα"},
      {u"Α.Σ", u"α.ς"},                    // a case-ignorable character between
      {u"\U00010400", u"\U00010428"},      // outside the BMP
      {std::u16string(1, u'\xD801'), std::u16string(1, u'\xD801')},  // a lone surrogate stays
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(toLower(text), lower);
}

// The evaluation against the plain rule over get(), on random documents with
// quoted, non-ASCII, short and edited cells, in the encodings read without
// decoding and in one that is always decoded.
TEST(Filter, MatchesAPlainLoopOverGet) {
  const std::vector<std::string> pieces = {"a", "B", "ab", "AB", "\"q\"\"Q\"", "\"x,y\"", "", "東", "Σ", "ς", "İ", "i", "K", "\xCE\xA3\xCE\x91"};
  const std::vector<std::u16string> values = {u"", u"a", u"ab", u"b", u"q\"q", u"東", u"σ", u"ς", u"i", u"k", u"İ", u"x,y"};
  std::mt19937 rng(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 200; ++round) {
    std::string file;
    const std::size_t rows = 1 + pick(70);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t fields = 1 + pick(4);
      for (std::size_t f = 0; f < fields; ++f) {
        if (f) file += ',';
        const std::string& p = pieces[pick(pieces.size())];
        // Text pieces sometimes joined, to give longer cells.
        file += (!p.empty() && p.front() == '"') || pick(2) ? p : p + pieces[pick(7)];
      }
      file += "\r\n";
    }
    auto doc = openText(file, round % 5 == 0 ? std::optional<std::string>("iso-2022-jp") : std::nullopt);
    for (int e = 0, n = static_cast<int>(pick(5)); e < n; ++e)
      doc->set(pick(doc->rows()), pick(doc->cols() + 1), values[pick(values.size())]);
    std::vector<FilterCondition> conditions;
    for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k)
      conditions.push_back({pick(5), static_cast<FilterOp>(pick(4)), values[pick(values.size())]});
    const std::size_t headerRows = pick(3);

    std::vector<std::size_t> plain;
    for (std::size_t r = headerRows; r < doc->rows(); ++r) {
      for (const FilterCondition& c : conditions) {
        const std::u16string v = doc->get(r, c.col);
        const bool pass = c.op == FilterOp::Empty      ? v.empty()
                          : c.op == FilterOp::NonEmpty ? !v.empty()
                          : c.op == FilterOp::Equals   ? v == c.value
                                                       : toLower(v).find(toLower(c.value)) != std::u16string::npos;
        if (!pass) {
          plain.push_back(r);
          break;
        }
      }
    }
    ASSERT_EQ(rejected(*doc, conditions, headerRows), plain) << "round " << round << "\n" << file;
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(FilterConditions, NegationPatternsNumbersAndValueLists) {
  // Row 0 is the header. Column B: 10, " 2.5kg", -3, abc, (empty), 1e2, 東京, 007.
  auto doc = openText("h,H\n1,10\n2,\" 2.5kg\"\n3,-3\n4,abc\n5,\n6,1e2\n7,東京\n8,007\n");
  doc->set(4, 1, u"ABCD");
  struct Case {
    FilterOp op;
    std::u16string value, value2;
    std::vector<std::u16string> values;
    std::vector<std::size_t> kept;
  } cases[] = {
      {FilterOp::NotContains, u"ab", u"", {}, {1, 2, 3, 5, 6, 7, 8}},
      {FilterOp::NotContains, u"", u"", {}, {}},
      {FilterOp::Regex, u"^\\d+$", u"", {}, {1, 8}},
      {FilterOp::Regex, u"^abc", u"", {}, {4}},  // letters without regard to case, edits as shown
      {FilterOp::Regex, u"(", u"", {}, {}},
      // the leading number, as the numeric sort reads it: " 2.5kg" is 2.5, 1e2 is 100, 007 is 7
      {FilterOp::Gt, u"7", u"", {}, {1, 6}},
      {FilterOp::Ge, u"7", u"", {}, {1, 6, 8}},
      {FilterOp::Lt, u"0", u"", {}, {3}},
      {FilterOp::Le, u"2.5", u"", {}, {2, 3}},
      {FilterOp::Range, u"2.5", u"10", {}, {1, 2, 8}},
      {FilterOp::Gt, u"x", u"", {}, {}},
      {FilterOp::Values, u"", u"", {u"東京", u"10", u"abc"}, {1, 7}},
      {FilterOp::Values, u"", u"", {u""}, {5}},
  };
  for (const Case& k : cases) {
    const auto gone = rejected(*doc, {{1, k.op, k.value, k.value2, k.values}});
    std::vector<std::size_t> kept;
    for (std::size_t r = 1; r < doc->rows(); ++r)
      if (std::find(gone.begin(), gone.end(), r) == gone.end()) kept.push_back(r);
    EXPECT_EQ(kept, k.kept) << int(k.op) << " " << std::string(k.value.begin(), k.value.end());
  }
}

}  // namespace
}  // namespace qv
