// qv: lossless edits of comma-separated files from the command line, with
// the editor's core. Exit status: 0 done, 1 refused (the reason on standard
// error), 2 wrong usage.
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "commands.h"
#include "failure.h"

namespace {

// Printed with fputs, not as a format, so a percent sign needs no escaping. Nothing ties it to
// kSubcommands: a change there has to be made here by hand.
constexpr const char* kUsage =
    "使い方: qv <サブコマンド> …\n"
    "  qv info FILE [--encoding LABEL] [--json]\n"
    "      エンコーディング、BOM、区切り文字、改行、行数、列数、短い行、閉じ引用符の後のバイト、閉じていない引用符\n"
    "  qv get FILE CELL… [--encoding LABEL] [--json]\n"
    "      セルの値を UTF-8 で出力（CELL は B3 または 行,列 で 1 から）\n"
    "  qv set FILE CELL=TEXT… [-o OUT] [--lossy] [--variants] [--encoding LABEL]\n"
    "      編集したセルのバイトだけを書き換え、他のセルを検証してから保存\n"
    "      --variants: 〜 − ‖ — ¢ £ ¬ などをファイルの文字コードの字形（～ － ∥ ― ￠ ￡ ￢）で書く\n"
    "  qv sort FILE COLUMN [--desc] [--numeric] [--skip N] [-o OUT]\n"
    "  qv insert-rows FILE ROW [COUNT] [-o OUT]\n"
    "  qv delete-rows FILE ROW [COUNT] [-o OUT]\n"
    "  qv merge FILE OTHER [--skip N] [-o OUT]\n"
    "      OTHER の行を末尾に追加（先頭 N 行を除く。既定 1）\n"
    "  qv convert FILE --to LABEL [--bom] [--lossy] [--delimiter CHAR] [-o OUT]\n"
    "      LABEL: utf-8, shift-jis, euc-jp\n"
    "  qv find FILE PATTERN [--regex] [--case] [--whole] [--json]\n"
    "      PATTERN を含むセルの番地と値（--regex で正規表現、--case で大文字と小文字を区別、--whole でセル全体）\n"
    "  qv replace FILE PATTERN TEXT [--regex] [--case] [--whole] [-o OUT] [--lossy]\n"
    "      一致したセルだけを書き換えて保存（--regex では TEXT の $1 や $& がグループと一致全体）\n"
    "  qv stats FILE COLUMN… [--skip N] [--json]\n"
    "      列の行数、空のセル、異なる値の数、多い値、数値の件数・最小・最大・合計・平均\n"
    "  qv dedupe FILE [--key COLUMNS] [--skip N] [-o OUT]\n"
    "      前の行と値が同じ行を削除（COLUMNS は B,D のように。既定は全列。先頭 N 行は残す）\n"
    "  qv diff A B [--key COLUMN…] [--header N] [--context N] [--json] [--encoding LABEL]\n"
    "      行と列を対応づけ、値が異なるセル、追加・削除・移動した行と列（git の外部 diff としても使えます）\n"
    "  qv merge3 BASE OURS THEIRS [-o OUT] [--header N] [--convert] [--lossy]\n"
    "      BASE から THEIRS への変更を OURS に反映（git のマージドライバー。競合があれば終了コード 1）\n"
    "  qv journal JOURNAL [FILE [-o OUT] [--lossy]]\n"
    "      ウィンドウの復元の記録の中身。FILE を付けると、その操作を FILE に重ねて保存\n"
    "LABEL は大文字小文字を問いません（UTF-8, Shift_JIS, EUC-JP, ISO-2022-JP）。\n"
    "どのサブコマンドも --delimiter CHAR|tab|comma|semicolon|pipe で区切り文字を指定できます（既定は自動判定）。\n"
    "qv convert の --delimiter は書き出す側の区切り文字です（読む側は --input-delimiter）。\n"
    "OUT を - にすると標準出力に書きます。終了コード: 0 完了、1 拒否、2 使い方の誤り\n";

struct Subcommand {
  std::string_view name;
  void (*run)(const qv::cli::Words&);
};

// Names are matched whole and with regard to case, and no two entries share one, so their order
// has no effect.
constexpr Subcommand kSubcommands[] = {
    {"info", qv::cli::runInfo},           {"get", qv::cli::runGet},
    {"set", qv::cli::runSet},             {"sort", qv::cli::runSort},
    {"insert-rows", qv::cli::runInsertRows}, {"delete-rows", qv::cli::runDeleteRows},
    {"merge", qv::cli::runMerge},         {"convert", qv::cli::runConvert},
    {"diff", qv::cli::runDiff},           {"merge3", qv::cli::runMerge3},
    {"journal", qv::cli::runJournal},     {"find", qv::cli::runFind},
    {"replace", qv::cli::runReplace},     {"stats", qv::cli::runStats},
    {"dedupe", qv::cli::runDedupe},
};

// Returns the status for wrong usage so that main can return the call itself. A null problem
// prints the help alone.
int usage(const char* problem) {
  if (problem) std::fprintf(stderr, "qv: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before argv[1] is read: with argc 1 that pointer is null, and a string_view cannot
  // be built from null.
  if (argc < 2) return usage(nullptr);
  const std::string_view name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const Subcommand& sub : kSubcommands) {
    if (sub.name != name) continue;
    try {
      // The names of the program and the subcommand are left out: qv get a.csv B3 hands runGet the
      // two words a.csv and B3.
      sub.run(qv::cli::Words(argv + 2, argv + argc));
      // Output may still sit in the stdio buffer, so a write failure such as a full disk can first
      // show here; flushing now turns it into status 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const qv::cli::UsageError& e) {
      return usage(e.what());
    } catch (const qv::cli::Refused& e) {
      // Sends out what the subcommand had already printed before the reason follows on the other
      // stream. A refusal does not mean that nothing was written: runMerge3 saves its result first
      // and then throws Refused for the conflicts.
      std::fflush(stdout);
      std::fprintf(stderr, "qv: %s\n", e.what());
      return 1;
    } catch (const std::bad_alloc&) {
      // A fixed literal, since building a message string here could itself run out of memory.
      std::fprintf(stderr, "qv: メモリが足りないため処理できません。\n");
      return 1;
    }
  }
  const std::string problem = "知らないサブコマンドです: " + std::string(name);
  return usage(problem.c_str());
}
