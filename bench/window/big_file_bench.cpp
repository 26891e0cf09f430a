// Big files in the real window (under Xvfb, run by tools/bench.sh): a file
// of about ten columns of Japanese text, a fifth of the fields quoted, CRLF,
// opened from the command line until the grid shows its first row, one cell
// edited through the keyboard and saved (verification included). Prints the
// open and the save against `cp` of the same file in the same run, the peak
// memory of all the program's processes together (proportional set size, so
// that blocks shared between them count once) over the file's size, and the
// saved bytes are checked against the original with that one cell changed.
// The program is started once before, as a user would have (launchOnce).
// With --largest it then tries 1.5, 2, 2.5 GB, … and prints the largest that
// opens, edits and saves byte-exactly.
// Usage: qvbigfilebench [--largest] [GB]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measure.h"
#include "user_input.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using qv::bench::Clock;
using qv::bench::PeakMemory;
using qv::bench::runCp;
using qv::bench::since;

namespace {

// Writes rows until the file holds `size` bytes (ending on a whole row);
// row 0 starts "0,abcdefgh,". Never holds more than one row in memory.
std::uint64_t writeCsv(const fs::path& p, std::uint64_t size) {
  static const char* const kWords[] = {"東京都", "大阪府", "名古屋市", "データ", "値段", "品川区", "株式会社", "備考欄"};
  std::ofstream out(p, std::ios::binary);
  std::uint64_t x = 88172645463325252ull, written = 0;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::string row;
  for (std::uint64_t r = 0;; ++r) {
    row = std::to_string(r) + ",abcdefgh";
    for (int c = 2; c < 10; ++c) {
      const bool quoted = next() % 5 == 0;
      row += quoted ? ",\"" : ",";
      row += kWords[next() % 8];
      if (c % 3 == 0) row += std::to_string(next() % 100000);
      if (quoted) row += next() % 4 ? "\"" : "、\"\"引用\"\"\"";
    }
    row += "\r\n";
    if (written + row.size() > size) break;
    out << row;
    written += row.size();
  }
  return written;
}

// Whether `saved` is `original` with bytes [at, at + length) replaced by
// `with`, read a piece at a time.
bool savedAsExpected(const fs::path& original, const fs::path& saved, std::uint64_t at, std::uint64_t length,
                     const std::string& with) {
  if (fs::file_size(saved) != fs::file_size(original) - length + with.size()) return false;
  std::ifstream a(original, std::ios::binary), b(saved, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  auto same = [&](std::uint64_t n) {
    while (n > 0) {
      const auto piece = static_cast<std::streamsize>(std::min<std::uint64_t>(n, x.size()));
      if (!a.read(x.data(), piece) || !b.read(y.data(), piece) || std::memcmp(x.data(), y.data(), piece) != 0) return false;
      n -= static_cast<std::uint64_t>(piece);
    }
    return true;
  };
  if (!same(at)) return false;
  a.ignore(static_cast<std::streamsize>(length));
  std::string got(with.size(), '\0');
  if (!b.read(got.data(), static_cast<std::streamsize>(got.size())) || got != with) return false;
  return same(fs::file_size(original) - at - length);
}

// Starts the program once on a small file and stops it after a few
// seconds, as a user would have before: the graphics library's shader cache
// (in the user's cache folder, which tools/bench.sh makes new for each run)
// then holds what the window's first frame needs. Without it a software
// renderer (as under Xvfb) compiles its shaders first, about 0.5 s more.
void launchOnce(const fs::path& dir) {
  const fs::path app = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "host" / "quorvantile";
  const fs::path small = dir / "small.csv";
  std::ofstream(small, std::ios::binary) << "a,b\r\n1,2\r\n";
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(app.c_str(), "quorvantile", small.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child > 0) {
    ::sleep(4);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  fs::remove(small);
}

struct Outcome {
  bool saved = false;
  double open = 0, save = 0, cp = 0;
  std::uint64_t size = 0, peak = 0;
  std::string why;
};

// Each size is a file of its own name: a window ended right after its save
// may leave the journal of the file it saved (its removal was still on its
// way), which the next size's window would offer to restore.
Outcome openEditSave(const fs::path& dir, double gigabytes, const std::string& name) {
  Outcome o;
  const fs::path file = dir / ("big-" + name + ".csv"), copy = dir / "copy.csv";
  o.size = writeCsv(file, static_cast<std::uint64_t>(gigabytes * 1e9));
  // cp twice, the second timed: both read the file from the page cache, as the window does.
  runCp(file, copy);
  o.cp = runCp(file, copy);
  try {
    PeakMemory memory;
    const auto t0 = Clock::now();
    qv::host::WindowDriver w({"quorvantile", file.string()});
    const std::string shown = file.filename().string() + " — Quorvantile";
    const bool opened = w.spinUntil(
        [&] { return qv::host::windowTitle(w) == shown || !w.dialogs().empty(); }, 900);
    if (!opened || !w.dialogs().empty()) throw std::runtime_error(w.dialogs().empty() ? "never opened" : w.dialogs()[0]);
    if (w.run("return document.querySelector('" + qv::host::cellSelector(0, 1) + "')?.textContent;") != "\"abcdefgh\"")
      throw std::runtime_error("the first row is not shown");
    o.open = since(t0);
    qv::host::typeInto(w, 0, 1, "x");
    if (!w.spinUntil([&] { return qv::host::windowTitle(w) == "● " + shown; }, 60)) throw std::runtime_error("not edited");
    const auto t1 = Clock::now();
    qv::host::clickOn(w, "#qsave");
    if (!w.spinUntil([&] { return qv::host::windowTitle(w) == shown || !w.dialogs().empty(); }, 900) ||
        !w.dialogs().empty())
      throw std::runtime_error(w.dialogs().empty() ? "never saved" : w.dialogs()[0]);
    o.save = since(t1);
    o.peak = memory.peak();
    // Row 0 is "0,abcdefgh,...": the second field became "x".
    o.saved = savedAsExpected(copy, file, 2, 8, "x");
    if (!o.saved) {
      std::ifstream in(file, std::ios::binary);
      std::string head(24, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      o.why = "the saved bytes are not the original with one cell changed (" + std::to_string(fs::file_size(file)) +
              " bytes, from " + std::to_string(fs::file_size(copy)) + "; starting " + head + ")";
    }
  } catch (const std::exception& e) {
    o.why = e.what();
  }
  fs::remove(file);
  fs::remove(copy);
  return o;
}

std::string label(double gigabytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%ggb", gigabytes);
  std::string s = text;
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool largest = false;
  double gigabytes = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--largest") largest = true;
    else gigabytes = std::stod(argv[i]);
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qvbigfilebench: needs a display\n");
    return 2;
  }
  char tmpl[] = "/tmp/qv-big-file-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  int status = 0;
  launchOnce(dir);
  const std::string name = label(gigabytes);
  const Outcome o = openEditSave(dir, gigabytes, name);
  if (!o.saved) {
    std::fprintf(stderr, "qvbigfilebench: %s: %s\n", name.c_str(), o.why.c_str());
    status = 1;
  } else {
    std::printf("open_%s_real_window_vs_cp: %.2f\n", name.c_str(), o.open / o.cp);
    std::printf("save_%s_real_window_vs_cp: %.2f\n", name.c_str(), o.save / o.cp);
    std::printf("peak_memory_%s_vs_file: %.2f\n", name.c_str(), static_cast<double>(o.peak) / static_cast<double>(o.size));
    std::printf("big_file_%s_real_window: T_open %.2f s, T_save %.2f s, T_cp %.2f s, peak %.2f GB\n", name.c_str(),
                o.open, o.save, o.cp, static_cast<double>(o.peak) / 1e9);
  }
  if (largest) {
    double best = o.saved ? gigabytes : 0;
    for (double g = gigabytes + 0.5; g <= 4; g += 0.5) {
      const Outcome next = openEditSave(dir, g, label(g));
      if (!next.saved) {
        std::fprintf(stderr, "qvbigfilebench: %s: %s\n", label(g).c_str(), next.why.c_str());
        break;
      }
      best = g;
    }
    std::printf("largest_file_saved_gb: %.1f\n", best);
  }
  fs::remove_all(dir);
  return status;
}
