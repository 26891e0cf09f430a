// qv convert: the window's export, a copy re-encoded into another encoding,
// and with another delimiter if asked.
#include "args.h"
#include "commands.h"
#include "failure.h"
#include "load.h"
#include "save.h"

namespace qv::cli {

namespace {

// The export's targets, with the names its dialog shows.
std::optional<std::string> exportName(const std::string& label, bool bom) {
  // Labels must match exactly; null for others lets runConvert refuse them before the file is
  // read. The flag changes the name for utf-8 alone.
  if (label == "utf-8") return bom ? "UTF-8（BOMあり）" : "UTF-8";
  if (label == "shift-jis") return "Shift_JIS";
  if (label == "euc-jp") return "EUC-JP";
  return std::nullopt;
}

}  // namespace

void runConvert(const Words& words) {
  const Args args =
      parseArgs(words, {{"--encoding", "-o", "--to", "--input-delimiter"}, {"--bom", "--lossy"}, 1, 1});
  const std::string& file = args.positional[0];
  const auto given = args.value("--to");
  if (!given) throw UsageError("--to で変換先の文字コードを指定してください（utf-8, shift-jis, euc-jp）。");
  const std::string to = decoderLabel(*given);
  const bool bom = args.has("--bom");
  const auto name = exportName(to, bom);
  if (!name) throw UsageError("文字コード「" + *given + "」には変換できません。");
  if (bom && to != "utf-8") throw UsageError("--bom は utf-8 への変換にだけ付けられます。");
  // --delimiter is the copy's: its fields split by that delimiter instead.
  const std::optional<std::string> delimiter = args.value(kDelimiterOption);
  const std::optional<std::uint8_t> outDelimiter =
      delimiter ? std::optional(delimiterOption(*delimiter)) : std::nullopt;
  const auto doc = loadForWrite(file, args.value("--encoding"), nullptr, args.value("--input-delimiter"));
  const auto converted = doc->convertSave(to, bom, outDelimiter);
  if (!converted) throw UsageError("文字コード「" + *given + "」には変換できません。");
  if (converted->lossy > 0 && !args.has("--lossy")) throw Refused(lossyRefusal(*name, converted->lossy));
  writeResult(targetOf(file, args.value("-o")).path, converted->out);
}

}  // namespace qv::cli
