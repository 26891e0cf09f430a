/*
 * Opens small CSV bodies held in memory and checks what the resulting document reports: its grid,
 * cell texts, encoding, edits and reasons for refusal. Two ways of reading a cell run through the
 * tests: cellText decodes the stored bytes, while get shows a pending edit first. Edits are kept
 * beside the bytes in edits and their history in undoStack, except that an open transaction
 * collects new records in pendingOps. The editing test is one sequence on one document, so its
 * later counts rest on the calls before them.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "document/csv_document.h"
#include "document_fixtures.h"

namespace qv {
namespace {

// Takes ints, so that numbers such as 0x22 and characters such as 'a' can share a list; a value
// keeps only its low eight bits.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(CsvDocument, OpensAsDetected) {
  auto doc = openText("a,b\r\n");
  EXPECT_EQ(doc->rows(), 1u);
  EXPECT_EQ(doc->cols(), 2u);
  EXPECT_EQ(doc->idx.eol(), Eol::Crlf);
  EXPECT_EQ(doc->off(), 0u);
  EXPECT_EQ(doc->enc.label, "UTF-8");
  EXPECT_EQ(doc->fileName, "t.csv");
  EXPECT_EQ(doc->u8, doc->origU8) << "one buffer, not a copy";
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->get(0, 1), u"b");
}

TEST(CsvDocument, EolBytes) {
  const std::pair<const char*, Bytes> cases[] = {
      {"a\nb", bytes({0x0A})}, {"a\rb", bytes({0x0D})}, {"a\r\nb", bytes({0x0D, 0x0A})},
      {"a,b", bytes({0x0D, 0x0A})},  // no line break at all
  };
  for (const auto& [text, eol] : cases) EXPECT_EQ(openText(text)->eolBytes(), eol) << text;
}

TEST(CsvDocument, CellTexts) {
  struct Case {
    const char* what;
    std::string file;
    std::size_t row, col;
    std::u16string text;
  };
  const Case cases[] = {
      {"escaped quote read once", "\"a\"\"b\"", 0, 0, u"a\"b"},
      {"four quotes give two", "\"a\"\"\"\"b\"", 0, 0, u"a\"\"b"},
      {"bytes after the closing quote are not shown", "\"ab\"cd,e", 0, 0, u"ab"},
      {"... and the next field follows", "\"ab\"cd,e", 0, 1, u"e"},
      {"unquoted quotes stay as they are", "a\"\"b", 0, 0, u"a\"\"b"},
      {"unclosed quote runs to the end", "x,\"a,b\nc", 0, 1, u"a,b\nc"},
      {"missing cell of a short row", "a,b\nc\n", 1, 1, u""},
      {"past the last row", "a,b\nc\n", 2, 0, u""},
      {"UTF-8 in a cell", "\xE6\x9D\xB1,\xE4\xBA\xAC", 0, 1, u"京"},
      {"a BOM at the start of a cell's content is dropped", "a,\xEF\xBB\xBFx", 0, 1, u"x"},
      {"invalid UTF-8 becomes U+FFFD", "a,b\xFF", 0, 1, u"b\uFFFD"},
  };
  for (const Case& c : cases) {
    auto doc = openText(c.file);
    // Nothing has been edited here, so get must fall back to the stored bytes and agree with
    // cellText.
    EXPECT_EQ(doc->cellText(c.row, c.col), c.text) << c.what;
    EXPECT_EQ(doc->get(c.row, c.col), c.text) << c.what;
  }
  // cellText gives empty text both for a missing cell and for an empty one; cellSpan tells them
  // apart. Row 1 holds only "c", so column 1 has no span although the grid is two columns wide.
  auto shortRow = openText("a,b\nc\n");
  EXPECT_FALSE(shortRow->cellSpan(1, 1));
  EXPECT_TRUE(shortRow->cellSpan(1, 0));
}

TEST(CsvDocument, ManualEncodingKeepsTheByteOrderMark) {
  // EF BB BF, then 82 A0 (あ in Shift_JIS), comma, b.
  auto doc = openText("\xEF\xBB\xBF\x82\xA0,b", "shift-jis");
  EXPECT_EQ(doc->off(), 3u);
  EXPECT_EQ(doc->enc.name, "shift-jis");
  EXPECT_EQ(doc->enc.label, "shift-jis(手動)");
  EXPECT_EQ(doc->cellSpan(0, 0)->start, 0u) << "body offsets start after the mark";
  EXPECT_EQ(doc->get(0, 0), u"あ");
  EXPECT_EQ(doc->rowStart(0), 0u);
  // The body is 82 A0 2C 62, four bytes; counting the mark as well would give 7.
  EXPECT_EQ(doc->rowStart(1), 4u) << "past the last row: the body length";

  OpenFailure why{};
  EXPECT_FALSE(CsvDocument::open(bytesOf("a"), "", "latin-1", &why));
  EXPECT_EQ(why, OpenFailure::UnknownEncoding);
}

TEST(CsvDocument, Iso2022JpCellsStartFresh) {
  // Cell 0 switches to JIS X 0208 and reads あ; cell 1 lies inside that run,
  // but is decoded by itself from ASCII: 24 24 reads as "$$".
  auto doc = openText("\x1B$B\x24\x22,\x24\x24\x1B(B", "iso-2022-jp");
  EXPECT_EQ(doc->get(0, 0), u"あ");
  // The closing ESC ( B lies in this cell too, but it only selects ASCII again and adds no text.
  EXPECT_EQ(doc->get(0, 1), u"$$");
}

TEST(CsvDocument, SetAndApplySet) {
  auto doc = openText("a,b\nc\n");
  doc->set(0, 0, u"a");
  EXPECT_TRUE(doc->undoStack.empty()) << "the text it already shows: nothing";
  EXPECT_FALSE(doc->dirty());

  doc->set(0, 0, u"x");
  EXPECT_EQ(doc->get(0, 0), u"x");
  EXPECT_EQ(doc->cellText(0, 0), u"a") << "the bytes are untouched";
  EXPECT_TRUE(doc->isDirty(0, 0));
  EXPECT_FALSE(doc->isDirty(0, 1));
  EXPECT_TRUE(doc->dirty());
  EXPECT_EQ(doc->editCount(), 1u);
  ASSERT_EQ(doc->undoStack.size(), 1u);
  std::vector<std::u16string> recorded;
  doc->undoStack[0][0].cells.forEach([&](const CellChange& ch) {
    recorded = {std::u16string(ch.oldText), std::u16string(ch.newText)};
  });
  EXPECT_EQ(recorded, (std::vector<std::u16string>{u"a", u"x"}));

  // An edit equal to the bytes is not kept, so the cell is clean again. Going back is still a
  // change of its own, and undoStack grows from 1 to 2.
  doc->set(0, 0, u"a");  // back to the stored text
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->editCount(), 0u);
  EXPECT_FALSE(doc->isDirty(0, 0));
  EXPECT_EQ(doc->undoStack.size(), 2u) << "the history keeps both";

  // Past the end of the short second row, still inside the grid: accepted.
  doc->set(1, 1, u"new");
  EXPECT_EQ(doc->get(1, 1), u"new");
  EXPECT_TRUE(doc->isDirty(1, 1));
  // Outside rows × cols nothing could ever be written: ignored.
  doc->set(2, 0, u"lost");
  doc->set(0, 2, u"lost");
  doc->applySet(5, 5, u"lost");
  // Only (1, 1) is left in edits, and the three calls outside the grid added nothing. The three
  // undo steps are two for (0, 0) and one for (1, 1).
  EXPECT_EQ(doc->edits.size(), 1u);
  EXPECT_EQ(doc->undoStack.size(), 3u);

  // applySet records nothing; an open transaction collects what set records.
  doc->applySet(0, 1, u"y");
  EXPECT_EQ(doc->undoStack.size(), 3u);
  EXPECT_EQ(doc->edits.find(0, 1), u"y");
  doc->txDepth = 1;
  doc->set(0, 1, u"z");
  EXPECT_EQ(doc->pendingOps.size(), 1u);
  EXPECT_EQ(doc->undoStack.size(), 3u);
}

TEST(CsvDocument, FieldBytes) {
  auto doc = openText("a");
  // The delimiter, a quote or a line break makes a field quoted, and a quote inside is doubled:
  // a"b becomes 22 61 22 22 62 22. Blanks at the edges and empty text are no reason to quote.
  const std::pair<std::u16string, Bytes> cases[] = {
      {u"a,b", bytes({0x22, 'a', 0x2C, 'b', 0x22})},
      {u"a\"b", bytes({0x22, 'a', 0x22, 0x22, 'b', 0x22})},
      {u"a\nb", bytes({0x22, 'a', 0x0A, 'b', 0x22})},
      {u"a\rb", bytes({0x22, 'a', 0x0D, 'b', 0x22})},
      {u"", bytes({})},
      {u" a ", bytes({' ', 'a', ' '})},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(doc->fieldBytes(text), field);
}

TEST(CsvDocument, UnrepresentableInShiftJis) {
  auto doc = openText("\x82\xA0,b\r\n");  // Shift_JIS by detection
  ASSERT_EQ(doc->enc.label, "Shift_JIS(推定)");
  doc->set(0, 1, u"\u00A5x\U0001F600");
  // Counted by character, not by UTF-16 unit: U+1F600 takes two units but counts once, so with
  // U+00A5 the sum is 2. Each is written as a single 3F.
  EXPECT_EQ(doc->unrepresentableCount(), 2u);
  EXPECT_EQ(doc->unrepresentable(0, 1), 2u);
  EXPECT_EQ(doc->unrepresentable(0, 0), 0u);
  EXPECT_EQ(doc->fieldBytes(u"\u00A5x\U0001F600"), bytes({0x3F, 'x', 0x3F}));
  // Quoting looks at the encoded bytes: an ASCII-valued trail byte (0x5C) is no reason.
  EXPECT_EQ(doc->fieldBytes(u"表"), bytes({0x95, 0x5C}));
}

TEST(CsvDocument, RefusesABodyTooLargeForItsOffsets) {
  // Reserved, never touched: the size alone must decide.
  const std::size_t size = static_cast<std::size_t>(kMaxBodyBytes) + 4;
  void* block = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  OpenFailure why{};
  // The buffer only points at the mapping, which must therefore stay in place until open has
  // returned; the test unmaps it itself.
  auto huge = std::make_shared<const ByteBuffer>(ByteBuffer::unowned(static_cast<std::uint8_t*>(block), size));
  EXPECT_FALSE(CsvDocument::open(huge, "big.csv", std::nullopt, &why));
  EXPECT_EQ(why, OpenFailure::TooLarge);
  munmap(block, size);
}

TEST(CsvDocument, CellKeys) {
  EXPECT_EQ(cellKey(3, 12), "3,12");
  EXPECT_EQ(cellKey(0, 0), "0,0");
  // The largest 32-bit row must print as unsigned; read as signed it would come out as -1.
  EXPECT_EQ(cellKey(4294967295u, 7), "4294967295,7");
}

}  // namespace
}  // namespace qv
