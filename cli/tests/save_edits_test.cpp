// qv set's write: the stretches between the edits copied by the system into
// the file beside the target, or with many edits written from the document's
// own bytes. It must give exactly the bytes of the window's save path (the
// whole result built in memory), and leave nothing behind.
#include <gtest/gtest.h>

#include "load.h"
#include "save.h"
#include "text.h"
#include "tool.h"

namespace qv::cli::test {
namespace {

struct Edit {
  std::size_t row, col;
  std::string text;  // UTF-8
};

struct PieceCase {
  const char* name;
  std::string fixture;
  std::vector<Edit> edits;
  std::string expected;  // what both paths write
};

class SaveEdits : public testing::TestWithParam<PieceCase> {};

// Loads the fixture, makes the edits and saves them both ways.
TEST_P(SaveEdits, WritesWhatTheWholeFileSaveWrites) {
  const PieceCase& c = GetParam();
  Scratch s;
  const fs::path file = s.file("f.csv", c.fixture);
  io::Fd source(-1);
  const auto doc = load(file.string(), std::nullopt, &source);
  ASSERT_GE(source.get(), 0);
  for (const Edit& e : c.edits) doc->set(e.row, e.col, fromUtf8(e.text));

  saveEdits(*doc, source, Target{(s / "pieces.csv").string(), false}, Lossy{});
  saveDocument(*doc, Target{(s / "whole.csv").string(), false});
  EXPECT_EQ(slurp(s / "pieces.csv"), slurp(s / "whole.csv"));
  EXPECT_EQ(slurp(s / "pieces.csv"), c.expected);
  EXPECT_EQ(slurp(file), c.fixture);
  EXPECT_EQ(listing(s.dir()), (std::vector<std::string>{"f.csv", "pieces.csv", "whole.csv"}));
}

// 東京 and 大阪 in Shift_JIS.
const std::string kTokyo = "\x93\x8C\x8B\x9E", kOsaka = "\x91\xE5\x8D\xE3";
const std::string kBom = "\xEF\xBB\xBF";

// Edits in many rows (as a merge makes), which are written many pieces to a
// call rather than a copy per stretch: some longer, some shorter, some now
// quoted, a few past the end of a short row.
PieceCase manyEdits() {
  PieceCase c{"ManyEdits", "", {}, ""};
  for (std::size_t i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    const bool shortRow = i % 50 == 7;
    c.fixture += shortRow ? n + "\r\n" : n + ",\"q" + n + "\",x\r\n";
    std::string row = n;
    if (shortRow) {
      c.edits.push_back({i, 2, "far"});
      row += ",,far";
    } else {
      const bool second = i % 3 == 0, third = i % 5 == 0;
      if (second) c.edits.push_back({i, 1, i % 2 ? "w" + n + ",c" : ""});
      if (third) c.edits.push_back({i, 2, "longer text " + n});
      row += second ? (i % 2 ? ",\"w" + n + ",c\"" : ",") : ",\"q" + n + "\"";
      row += third ? ",longer text " + n : ",x";
    }
    c.expected += row + "\r\n";
  }
  return c;
}

const PieceCase kPieceCases[] = {
    manyEdits(),
    {"FirstRowAfterBom", kBom + "a,b\r\nc,d\r\n", {{0, 0, "x"}}, kBom + "x,b\r\nc,d\r\n"},
    {"LastRowWithoutFinalBreak", "a,b\nc,d", {{1, 1, "long text"}}, "a,b\nc,long text"},
    {"QuotedMultiLineCell", "a,\"b\r\nc\"\r\nd,e\r\n", {{0, 1, "f"}, {1, 0, "g\nh"}},
     "a,f\r\n\"g\nh\",e\r\n"},
    {"EditThatNeedsQuoting", "a,b,c\nd,e,f\n", {{1, 1, "x,\"y\""}}, "a,b,c\nd,\"x,\"\"y\"\"\",f\n"},
    {"SeveralEditsInRowsAndColumns", "\"1\",2,3\n4,5,6\n7,8,9\n", {{0, 2, "c"}, {2, 0, ""}, {0, 1, "b"}, {2, 2, "z"}},
     "\"1\",b,c\n4,5,6\n,8,z\n"},
    {"ShiftJis", kTokyo + ",1\r\n2," + kTokyo + "\r\n", {{1, 1, "大阪"}}, kTokyo + ",1\r\n2," + kOsaka + "\r\n"},
    {"ShortRowExtended", "a,b,c\nd\ne,f,g", {{1, 2, "x"}}, "a,b,c\nd,,x\ne,f,g"},
    {"LoneLastFieldEmptied", "a\nb", {{1, 0, ""}}, "a\n\"\""},
    {"BytesAfterClosingQuote", "\"ab\"x,1\n\"cd\"y,2\n", {{1, 1, "3"}}, "\"ab\"x,1\n\"cd\"y,3\n"},
};

INSTANTIATE_TEST_SUITE_P(Pieces, SaveEdits, testing::ValuesIn(kPieceCases),
                         [](const testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::cli::test
