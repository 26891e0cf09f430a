// qv journal: what a recovery journal of the window holds, and its work
// replayed onto the file and saved the way the window saves.
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "document/journal.h"
#include "failure.h"
#include "load.h"
#include "save.h"

namespace qv::cli {

namespace {

const char* problemText(const std::string& problem) {
  if (problem == "version") return "別のバージョンの記録です";
  if (problem == "damaged") return "記録が壊れています";
  if (problem == "truncated") return "途中で切れているか、一部が壊れています";
  if (problem == "mismatch") return "この先の操作はこのファイルでは再現できません";
  if (problem == "unknown") return "知らない操作が含まれています";
  return "正常";
}

}  // namespace

void runJournal(const Words& words) {
  const Args args = parseArgs(words, {{"-o"}, {"--lossy"}, 1, 2});
  const SharedBytes journal = readWhole(args.positional[0]);
  const JournalInfo info = readJournal(journal->view());
  if (!info.binding) throw Refused(std::string("復元の記録として読めません: ") + problemText(info.problem));
  const JournalBinding& b = *info.binding;
  if (args.positional.size() == 1) {
    std::printf("ファイル: %s\n名前: %s\nエンコーディング: %s%s\n大きさ: %llu バイト\n操作: %zu 件\n状態: %s\n",
                b.path.c_str(), b.fileName.c_str(), b.encoding.c_str(), b.label.empty() ? "" : "（手動）",
                static_cast<unsigned long long>(b.size), info.ops, problemText(info.problem));
    return;
  }
  // The work is replayed only on the bytes it was made on, read as they were read.
  const std::string& file = args.positional[1];
  auto doc = load(file, b.label.empty() ? b.encoding : b.label);
  if (doc->origU8->size() != b.size || contentHash(doc->origU8->view()) != b.hash)
    throw Refused("ファイルは記録の後で変更されています。記録の操作を重ねることはできません。");
  ReplayResult r = replayJournal(*doc, journal->view());
  if (r.problem == "mismatch") {
    doc = load(file, b.label.empty() ? b.encoding : b.label);
    r = replayJournal(*doc, journal->view(), r.applied - 1);
    r.problem = "mismatch";
  }
  saveDocument(*doc, targetOf(file, args.value("-o")), Lossy{args.has("--lossy")});
  std::fprintf(stderr, "%zu 件の操作を復元しました%s\n", r.applied,
               r.problem.empty() ? "" : (std::string("（") + problemText(r.problem) + "）").c_str());
}

}  // namespace qv::cli
