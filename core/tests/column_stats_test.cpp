// Column statistics: the figures of one column, made in one pass or in pieces.
#include "document/column_stats.h"

#include <gtest/gtest.h>

#include "document_fixtures.h"

namespace qv {
namespace {

TEST(ColumnStats, CountsDistinctValuesNumbersAndAHistogram) {
  // Column B below the header: 3, "3", 10, x, (empty), 3, (missing), 1e1, 4.5 kg.
  auto doc = openText("h,v\n1,3\n2,\"3\"\n3,10\n4,x\n5,\n6,3\n7\n8,1e1\n9,4.5 kg\n");
  doc->set(4, 1, u"10");  // x becomes 10
  ColumnStats stats(*doc, 1);
  stats.add(1, 4);
  stats.add(4, 100);  // cut to the document
  const ColumnSummary s = stats.summary(3, 4);
  EXPECT_EQ(s.rows, 9u);
  EXPECT_EQ(s.empty, 2u);
  // 3, 10, "", 1e1, "4.5 kg": the quoted 3 is the text 3
  EXPECT_EQ(s.distinct, 5u);
  ASSERT_EQ(s.top.size(), 3u);
  EXPECT_EQ(s.top[0].text, u"3");
  EXPECT_EQ(s.top[0].count, 3u);
  EXPECT_EQ(s.top[1].text, u"10");
  EXPECT_EQ(s.top[1].count, 2u);
  EXPECT_EQ(s.top[2].text, u"");  // ties keep the order of first appearance
  EXPECT_EQ(s.numbers, 7u);
  EXPECT_DOUBLE_EQ(s.min, 3);
  EXPECT_DOUBLE_EQ(s.max, 10);
  EXPECT_DOUBLE_EQ(s.sum, 3 * 3 + 10 * 3 + 4.5);
  EXPECT_DOUBLE_EQ(s.mean, (3 * 3 + 10 * 3 + 4.5) / 7);
  // bins of 1.75 from 3: [3, 4.75) holds 3, 3, 3, 4.5; the last bin, closed, the three tens
  EXPECT_EQ(s.histogram, (std::vector<std::uint64_t>{4, 0, 0, 3}));
}

TEST(ColumnStats, AColumnWithoutNumbersOrWithOneValue) {
  auto words = openText("a\nb\na\n");
  ColumnStats w(*words, 0);
  w.add(0, 3);
  const ColumnSummary s = w.summary(10, 8);
  EXPECT_EQ(s.numbers, 0u);
  EXPECT_TRUE(s.histogram.empty());
  EXPECT_EQ(s.distinct, 2u);
  auto same = openText("5\n5\n");
  ColumnStats one(*same, 0);
  one.add(0, 2);
  EXPECT_EQ(one.summary(10, 8).histogram, std::vector<std::uint64_t>{2});
}

}  // namespace
}  // namespace qv
