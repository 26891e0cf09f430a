#include "load.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "failure.h"
#include "io/system_error.h"

namespace qv::cli {

namespace {

int readSome(int fd, std::uint8_t* into, std::size_t room, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, into, std::min<std::size_t>(room, std::size_t{1} << 30));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// Reads to the end into `buffer`, sized first to what the file is expected to
// hold; grows it when the file holds more (or had no size: a pipe, a device)
// and trims it to what was read. 0 or an errno.
int readRest(int fd, ByteBuffer& buffer) {
  std::size_t done = 0;
  for (;;) {
    std::size_t got = 0;
    std::uint8_t probe = 0;
    const bool full = done == buffer.size();
    if (const int code = full ? readSome(fd, &probe, 1, got) : readSome(fd, buffer.data() + done, buffer.size() - done, got))
      return code;
    if (got == 0) break;
    if (full) {
      ByteBuffer larger = ByteBuffer::allocate(std::max<std::size_t>(buffer.size() * 2, 1 << 16));
      if (larger.size() == 0) return ENOMEM;
      if (done) std::memcpy(larger.data(), buffer.data(), done);
      larger.data()[done] = probe;
      buffer = std::move(larger);
    }
    done += got;
  }
  if (done < buffer.size()) {
    ByteBuffer exact = ByteBuffer::copyOf(buffer.view().first(done));
    if (done && exact.size() == 0) return ENOMEM;
    buffer = std::move(exact);
  }
  return 0;
}

// A file that another program shortens while it is mapped cannot be read to
// its end: the tool stops. Everything it reads from a mapping it reads before
// it writes anything, so nothing has been written then.
void stopOnShortenedFile(int) {
  static constexpr char kMessage[] = "qv: 読んでいる間にファイルが短くなりました。何も書き込まずに中止します。\n";
  (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

// A regular file is mapped rather than copied: its bytes are read where the
// system keeps them, and no memory has to be cleared for a copy (for a large
// file that was a fifth of the tool's time). Null when it cannot be mapped.
SharedBytes mapWhole(int fd, std::size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  struct sigaction action {};
  action.sa_handler = stopOnShortenedFile;
  ::sigaction(SIGBUS, &action, nullptr);
  auto* buffer = new ByteBuffer(ByteBuffer::unowned(static_cast<const std::uint8_t*>(data), size));
  return SharedBytes(buffer, [size](const ByteBuffer* b) {
    ::munmap(const_cast<std::uint8_t*>(b->data()), size);
    delete b;
  });
}

}  // namespace

SharedBytes readWhole(const std::string& path, io::Fd* file) {
  auto fail = [&](int code) { return Refused("ファイルを開けませんでした:\n" + path + "\n" + io::systemErrorText(code)); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat st {};
  int code = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  ByteBuffer buffer;
  if (!code) {
    const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    if (expected > 0) {
      if (SharedBytes mapped = mapWhole(fd, expected)) {
        if (file) *file = io::Fd(fd);
        else ::close(fd);
        return mapped;
      }
    }
    buffer = ByteBuffer::allocate(expected);
    code = expected && buffer.size() == 0 ? ENOMEM : readRest(fd, buffer);
  }
  ::close(fd);
  if (code) throw fail(code);
  return std::make_shared<const ByteBuffer>(std::move(buffer));
}

std::string decoderLabel(const std::string& given) {
  std::string label;
  for (const char ch : given) label += ch == '_' ? '-' : (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
  return label;
}

std::uint8_t delimiterOption(const std::string& text) {
  if (const std::optional<std::uint8_t> byte = parseDelimiter(text)) return *byte;
  throw UsageError("区切り文字「" + text + "」は使えません（1 文字の ASCII 文字、tab, comma, semicolon, pipe のどれか）。");
}

std::unique_ptr<CsvDocument> loadForWrite(const std::string& path, const std::optional<std::string>& encoding,
                                          io::Fd* file, const std::optional<std::string>& delimiter) {
  auto doc = load(path, encoding, file, delimiter);
  if (doc->decoder == Encoding::Utf16le || doc->decoder == Encoding::Utf16be)
    throw Refused("UTF-16 のファイルには書き込めません。");
  return doc;
}

std::unique_ptr<CsvDocument> load(const std::string& path, const std::optional<std::string>& given,
                                  io::Fd* file, const std::optional<std::string>& delimiter,
                                  std::optional<std::uint8_t> expectedDelimiter) {
  const std::optional<std::string> encoding = given ? std::optional(decoderLabel(*given)) : std::nullopt;
  const std::optional<std::uint8_t> delim = delimiter ? std::optional(delimiterOption(*delimiter)) : std::nullopt;
  SharedBytes bytes = readWhole(path, file);
  const ByteView b = bytes->view();
  if (!encoding && b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
    throw Refused("UTF-16 のCSVはまだ開けません（検出のみ対応）。");
  const std::size_t size = b.size();
  OpenFailure why{};
  auto doc = CsvDocument::open(std::move(bytes), path, encoding, &why, delim, expectedDelimiter);
  if (doc) return doc;
  switch (why) {
    case OpenFailure::TooLarge:
      throw Refused("ファイルが大きすぎて開けません（" + std::to_string(size) + " バイト）。");
    case OpenFailure::UnknownEncoding:
      throw Refused("文字コード「" + given.value_or("") + "」では開けません。");
    case OpenFailure::BadDelimiter:  // refused by delimiterOption before
    case OpenFailure::OutOfMemory:
      break;
  }
  throw Refused("メモリが足りないため開けません（" + std::to_string(size) + " バイト）。");
}

}  // namespace qv::cli
