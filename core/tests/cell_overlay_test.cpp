#include "document/cell_overlay.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

// Random puts and erases against a plain ordered map: keys crowded into a
// few rows and columns (long probe runs, runs that wrap around the table's
// end, erases from their middle) and texts of every length (overwrites in
// place and moved, buffers compacted as they go).
TEST(CellOverlay, BehavesAsAnOrderedMap) {
  std::mt19937 rng(7);
  CellTexts texts;
  CellSet marks;
  std::map<std::pair<std::size_t, std::size_t>, std::u16string> model;
  for (int step = 0; step < 200000; ++step) {
    const std::size_t r = rng() % 300, c = rng() % 5;
    const auto key = std::make_pair(r, c);
    if (rng() % 3 == 0) {
      EXPECT_EQ(texts.erase(r, c), model.erase(key) == 1);
      marks.erase(r, c);
    } else {
      const std::u16string text(rng() % 40, static_cast<char16_t>(u'a' + step % 26));
      texts.put(r, c, text);
      marks.insert(r, c);
      model[key] = text;
    }
    if (step % 20000 == 0 && model.count(key)) {
      // A put of a view into the overlay's own buffer.
      texts.put(r + 1, c, texts.find(r, c)->substr(1));
      model[{r + 1, c}] = model[key].substr(1);
      marks.insert(r + 1, c);
    }
  }
  ASSERT_EQ(texts.size(), model.size());
  ASSERT_EQ(marks.size(), model.size());
  std::size_t i = 0;
  const std::vector<CellTexts::At> inOrder = texts.inOrder();
  const std::vector<CellKey> keys = marks.inOrder();
  for (const auto& [key, text] : model) {
    EXPECT_EQ(inOrder[i].r, key.first);
    EXPECT_EQ(inOrder[i].c, key.second);
    EXPECT_EQ(inOrder[i].text, text);
    EXPECT_EQ(keys[i], cellKeyOf(key.first, key.second));
    EXPECT_EQ(texts.find(key.first, key.second), text);
    ++i;
  }
  EXPECT_FALSE(texts.find(1000, 0));
  CellTexts copy = texts;
  EXPECT_EQ(copy, texts);
  copy.put(0, 0, u"other");
  EXPECT_NE(copy, texts);
  for (const auto& [key, text] : model) texts.erase(key.first, key.second);
  EXPECT_TRUE(texts.empty());
}

}  // namespace
}  // namespace qv
