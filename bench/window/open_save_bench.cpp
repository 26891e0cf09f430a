// Opens a 100 MB Shift_JIS file from the command line in the real window
// (under Xvfb, run by tools/bench.sh) until the grid shows its first rows,
// edits one cell through the keyboard and saves it; prints both times and
// their ratios to a plain read and a plain write of the same file in the same
// run. Usage: qvopensavebench [MB]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "user_input.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows of a number, ASCII letters and Japanese words in Shift_JIS.
std::string sjisCsvOfSize(std::size_t size) {
  // 東京 大阪 名古屋 データ 値
  static const char* const kWords[] = {"\x93\x8c\x8b\x9e", "\x91\xe5\x8d\xe3", "\x96\xbc\x8c\xc3\x89\xae",
                                       "\x83\x66\x81\x5b\x83\x5e", "\x92\x6c"};
  std::string out;
  out.reserve(size + 128);
  std::uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (std::size_t row = 0; out.size() < size; ++row) {
    out += std::to_string(row) + ",";
    for (int i = 0; i < 8; ++i) out += static_cast<char>('a' + next() % 26);
    out += std::string(",") + kWords[next() % 5] + "," + std::to_string(next() % 100000) + "\r\n";
  }
  // End on a whole row.
  out.resize(out.rfind("\r\n", size) + 2);
  return out;
}

// A plain read of the whole file, and a plain write of it to disk.
double plainRead(const fs::path& p) {
  const auto t = Clock::now();
  const std::string s = slurp(p);
  if (s.empty()) throw std::runtime_error("empty read");
  return since(t);
}

double plainWrite(const fs::path& p, const std::string& bytes) {
  const auto t = Clock::now();
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
    throw std::runtime_error("plain write failed");
  ::close(fd);
  return since(t);
}

// The path as a script string (the benchmark's own temporary path: no quotes).
std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qvopensavebench: needs a display\n");
    return 2;
  }
  char tmpl[] = "/tmp/qv-open-save-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "big.csv";
  std::string content = sjisCsvOfSize(megabytes * 1000 * 1000);
  std::ofstream(file, std::ios::binary) << content;
  int status = 0;
  try {
    const double read = plainRead(file);
    const double write = plainWrite(dir / "plain.csv", content);
    fs::remove(dir / "plain.csv");

    const auto t0 = Clock::now();
    qv::host::WindowDriver w({"quorvantile", file.string()});
    const std::string shown = "big.csv — Quorvantile";
    if (!w.spinUntil([&] { return qv::host::windowTitle(w) == shown; }, 600)) throw std::runtime_error("never opened");
    if (w.run("return document.querySelector('" + qv::host::cellSelector(0, 0) + "')?.textContent;") != "\"0\"")
      throw std::runtime_error("the first row is not shown");
    const double open = since(t0);

    qv::host::typeInto(w, 0, 1, "x");
    if (!w.spinUntil([&] { return qv::host::windowTitle(w) == "● " + shown; }, 60)) throw std::runtime_error("not edited");
    const auto t1 = Clock::now();
    qv::host::clickOn(w, "#qsave");
    if (!w.spinUntil([&] { return qv::host::windowTitle(w) == shown; }, 600)) throw std::runtime_error("never saved");
    const double save = since(t1);

    content.replace(content.find(',') + 1, 8, "x");
    if (slurp(file) != content) throw std::runtime_error("the saved file is not the original with one cell changed");
    // How much of the open is the file's way through the bridge alone.
    const double bridgeRead = std::stod(w.run(
        "const t = performance.now(); await __QUORVANTILE__.core.invokeBytes('read_file',"
        " new TextEncoder().encode(JSON.stringify({path: " + quoted(file.string()) + "})));"
        "return (performance.now() - t) / 1000;", 600));
    std::printf("open_save_%zumb_bridge_read_share_of_open: %.2f\n", megabytes, bridgeRead / open);
    std::printf("open_save_%zumb_real_window: T_open %.2f s, T_save %.2f s; open/plain read %.1f, save/plain write %.1f\n",
                megabytes, open, save, open / read, save / write);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvopensavebench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
