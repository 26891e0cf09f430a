#include "save.h"

#include <cerrno>
#include <unistd.h>

#include "document/csv_document.h"
#include "failure.h"
#include "io/replace_file.h"
#include "io/system_error.h"

namespace qv::cli {

namespace {

int writeAll(int fd, ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Target targetOf(const std::string& file, const std::optional<std::string>& out) {
  return out ? Target{*out, false} : Target{file, true};
}

std::string lossyRefusal(const std::string& label, std::size_t count) {
  return label + " で表現できない文字が " + std::to_string(count) +
         " 文字あります。\n「?」に置き換えて書き込むには --lossy を付けてください。";
}

void writeResult(const std::string& target, ByteView bytes) {
  const int code = target == "-" ? writeAll(STDOUT_FILENO, bytes) : io::replaceFile(target, bytes);
  if (code) throw Refused("保存に失敗しました:\n" + io::systemErrorText(code));
}

void saveDocument(const CsvDocument& doc, const Target& target, bool lossy) {
  if (target.sameAsInput && !doc.dirty()) return;
  if (const std::size_t n = doc.unrepresentableCount(); n > 0 && !lossy) throw Refused(lossyRefusal(doc.enc.label, n));
  const SpliceSaveResult saved = doc.spliceSave();
  if (!saved.out) throw Refused("メモリが足りないため処理できません。");
  const VerifyResult check = doc.verify(saved.out->view(), saved.marks);
  if (!check.ng.empty()) {
    std::string message = "ロスレス検証に失敗しました。保存を中止します。";
    for (std::size_t i = 0; i < check.ng.size() && i < 5; ++i) message += "\n" + check.ng[i];
    throw Refused(message);
  }
  writeResult(target.path, saved.out->view());
}

}  // namespace qv::cli
