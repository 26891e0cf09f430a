#include "save.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/csv_document.h"
#include "cell_ref.h"
#include "failure.h"
#include "text.h"
#include "io/replace_file.h"
#include "io/system_error.h"

namespace qv::cli {

namespace {

// write may take only part of the bytes, so the view moves on by what was taken; an interrupted
// call is repeated with the same bytes.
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

void refuseFailedWrite(int code) {
  if (code) throw Refused("保存に失敗しました:\n" + io::systemErrorText(code));
}

// Whether anything is to be written: nothing when the file would be written
// back unchanged; refused for text the encoding cannot write unless `lossy`.
bool needsWrite(const CsvDocument& doc, const Target& target, Lossy lossy) {
  if (target.sameAsInput && !doc.dirty()) return false;
  if (lossy.questionMarks || doc.unrepresentableCount() == 0) return true;
  const LossReport report = doc.lossReport();
  const std::size_t left = report.chars - (lossy.usualForms ? report.withUsualForm : 0);
  if (left == 0) return true;
  std::string message = lossyRefusal(doc.enc.label, left);
  if (!lossy.usualForms && report.withUsualForm > 0)
    message += "\nそのうち " + std::to_string(report.withUsualForm) +
               " 文字は --variants でこの文字コードの通常の字形（〜→～ など）で書き込めます。";
  std::string cells;
  for (const LossyCell& cell : report.first) {
    if (!cells.empty()) cells += "、";
    cells += cellName(cell.r, cell.c) + "「" + toUtf8(cell.chars) + "」";
  }
  if (report.cells > report.first.size()) cells += " ほか " + std::to_string(report.cells - report.first.size()) + " セル";
  throw Refused(message + "\n" + cells);
}

void refuseUnverified(const VerifyResult& check) {
  if (check.ng.empty()) return;
  std::string message = "ロスレス検証に失敗しました。保存を中止します。";
  for (std::size_t i = 0; i < check.ng.size() && i < 5; ++i) message += "\n" + check.ng[i];
  throw Refused(message);
}

void saveWhole(const CsvDocument& doc, const Target& target, bool usualForms) {
  const SpliceSaveResult saved = doc.spliceSave(usualForms);
  if (!saved.out) throw Refused("メモリが足りないため処理できません。");
  refuseUnverified(doc.verify(saved.out->view(), saved.marks));
  writeResult(target.path, saved.out->view());
}

// The file at `fd`, whole, mapped for reading; unmapped on the way out.
class Mapped {
 public:
  explicit Mapped(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) refuseFailedWrite(errno);
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file keeps data_ null and view() is empty.
    if (size_ == 0) return;
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) refuseFailedWrite(errno);
    data_ = static_cast<const std::uint8_t*>(at);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  ~Mapped() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  ByteView view() const { return data_ ? ByteView(data_, size_) : ByteView(); }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A save of this many edits or more is written from this process's own
// bytes, a great many pieces to a system call; fewer are copied by the system.
constexpr std::size_t kManyEdits = 64;

// A checked plan (verifyPlanned: its unchanged stretches are the document's
// own bytes, so only the edited rows need reading) written from those very
// bytes: the pieces that were checked are the pieces the file gets.
void writePlanned(const PlannedSave& plan, io::ReplaceWriter& writer) {
  std::vector<ByteView> pieces;
  pieces.reserve(2 * plan.marks.size() + 2);
  plan.forEachPiece([&](ByteView piece) { pieces.push_back(piece); });
  refuseFailedWrite(writer.writePieces(pieces));
  refuseFailedWrite(writer.commit());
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
  refuseFailedWrite(target == "-" ? writeAll(STDOUT_FILENO, bytes) : io::replaceFile(target, bytes));
}

void saveDocument(const CsvDocument& doc, const Target& target, Lossy lossy) {
  if (needsWrite(doc, target, lossy)) saveWhole(doc, target, lossy.usualForms);
}

void saveEdits(const CsvDocument& doc, const io::Fd& source, const Target& target, Lossy lossy) {
  if (!needsWrite(doc, target, lossy)) return;
  const bool usual = lossy.usualForms;
  if (source.get() < 0 || target.path == "-" || doc.u8 != doc.origU8) return saveWhole(doc, target, usual);
  const PlannedSave plan = doc.planSave(usual);
  // Many edits: the plan is checked before anything is written.
  const bool many = plan.marks.size() >= kManyEdits;
  if (many) refuseUnverified(doc.verifyPlanned(plan));
  io::ReplaceWriter writer;
  refuseFailedWrite(writer.begin(target.path));
  if (!writer.replaces()) return saveWhole(doc, target, usual);
  if (many) return writePlanned(plan, writer);

  // The save path's output, piece by piece: the file's own stretches copied
  // by the system, each mark's bytes written in place of its span.
  const std::uint8_t* file = doc.u8->data();
  plan.forEachPiece([&](ByteView piece) {
    if (piece.empty()) return;
    const bool ofFile = piece.data() >= file && piece.data() + piece.size() <= file + doc.u8->size();
    refuseFailedWrite(ofFile ? writer.copyRange(source.get(), std::uint64_t(piece.data() - file), piece.size())
                             : writer.write(piece));
  });

  // What was written, read back, must hold every unedited cell's bytes.
  int written = -1;
  refuseFailedWrite(writer.openWritten(written));
  const io::Fd writtenFile(written);
  {
    const Mapped result(writtenFile.get());
    refuseUnverified(doc.verify(result.view(), plan.marks));
  }
  refuseFailedWrite(writer.commit());
}

}  // namespace qv::cli
