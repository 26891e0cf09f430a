// Fill down: the top cell of each column into the shown rows below it.
#include "document/fill.h"

#include <gtest/gtest.h>

#include "document_fixtures.h"

namespace qv {
namespace {

TEST(FillDown, CopiesTheTopCellIntoTheShownRowsAsOneStep) {
  const char* csv = "a,\"b,1\",c\r\nx,y,z\r\np,q\r\nr,s,t\r\n";
  auto doc = openText(csv);
  doc->set(0, 2, u"C");
  // Rows 0..3 with row 2 hidden; columns A and C (B hidden).
  EXPECT_EQ(fillDown(*doc, {0, 2, 3, 4}, {0, 1, 2, 3}), 4u);
  EXPECT_EQ(doc->undoStack.size(), 2u);  // the edit of C1, then the fill
  EXPECT_EQ(text(doc->spliceSave().out), "a,\"b,1\",C\r\na,y,C\r\np,q\r\na,s,C\r\n");
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->get(1, 0), u"x");
  EXPECT_EQ(doc->get(3, 2), u"t");
  // Cells that already hold the text are not written; outside the document nothing is.
  auto same = openText("k\nk\nm\n");
  EXPECT_EQ(fillDown(*same, {0, 9}, {0, 5}), 1u);
  EXPECT_EQ(text(same->spliceSave().out), "k\nk\nk\n");
  EXPECT_EQ(fillDown(*same, {7, 9}, {0, 1}), 0u);
}

}  // namespace
}  // namespace qv
