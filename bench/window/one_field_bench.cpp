// A file that is one field: 300 MB of Japanese text on one line without a
// line break, opened from the command line in the real window (under Xvfb,
// run by tools/bench.sh) until the grid shows its first characters, then
// looked at as a user would: the cell clicked, the keys that move and the
// mouse wheel down and sideways. Prints the open against `cp` of the same
// file and against the open of a file of plain rows of the same size, in
// the same run, and the peak memory of all the program's processes together
// (proportional set size) over the file's size.
// Usage: qvonefieldbench [MB]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "measure.h"
#include "rows_file.h"
#include "user_input.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using qv::bench::Clock;
using qv::bench::since;

namespace {

constexpr const char* kStart = "一つの欄";

// kStart, then Japanese words and digits (no comma, quote or line break)
// until the file holds about `size` bytes: one block of them, written over
// and over.
std::uint64_t writeOneField(const fs::path& p, std::uint64_t size) {
  static const char* const kWords[] = {"東京都", "大阪府", "名古屋市", "データ", "値段", "品川区", "株式会社", "備考欄"};
  std::string block;
  for (std::uint64_t i = 0; block.size() < (1u << 20); ++i) block += std::string(kWords[i * 7 % 8]) + std::to_string(i % 10);
  std::ofstream out(p, std::ios::binary);
  out << kStart;
  for (std::uint64_t written = 0; written < size; written += block.size()) out << block;
  if (!out.flush()) throw std::runtime_error("could not write the file");
  return std::filesystem::file_size(p);
}

struct Seen {
  double open = 0, look = 0;
  std::uint64_t peak = 0;
};

// Opens the file from the command line until cell A1 shows text starting
// with `first`, then looks around: the cell clicked, the keys that move (not
// those that would step past the last row or column: they append one) and
// the wheel down, up and sideways where the click left the pointer.
Seen openAndLook(const fs::path& file, const std::string& first) {
  Seen seen;
  qv::bench::PeakMemory memory;
  const auto t0 = Clock::now();
  qv::host::WindowDriver w({"quorvantile", file.string()});
  const std::string shown = file.filename().string() + " — Quorvantile";
  if (!w.spinUntil([&] { return qv::host::windowTitle(w) == shown || !w.dialogs().empty(); }, 900) ||
      !w.dialogs().empty())
    throw std::runtime_error(w.dialogs().empty() ? "the file never opened" : w.dialogs()[0]);
  const std::string cell = "document.querySelector('" + qv::host::cellSelector(0, 0) + "')";
  const std::string starts = "return " + cell + "?.textContent.startsWith('" + first + "') ?? false;";
  if (w.run(starts) != "true") throw std::runtime_error("the first characters are not shown");
  seen.open = since(t0);
  const auto t1 = Clock::now();
  // From elsewhere: a move to where the pointer already is never ends.
  qv::host::xdotool(w, {"mousemove", "0", "0"});
  qv::host::clickOn(w, qv::host::cellSelector(0, 0));
  qv::host::xdotool(w, {"key", "End", "Home", "Next", "Prior", "Left", "Up"});
  for (const char* button : {"5", "5", "7", "7", "4", "6"}) qv::host::xdotool(w, {"click", button});
  // Every event handled and drawn: the window answers and still shows A1.
  if (w.run(starts, 120) != "true") throw std::runtime_error("the first characters are no longer shown");
  seen.look = since(t1);
  std::fprintf(stderr, "qvonefieldbench: %s: %s characters of A1 drawn\n", file.filename().c_str(),
               w.run("return " + cell + ".textContent.length;").c_str());
  seen.peak = memory.peak();
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::stoull(argv[1]) : 300;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qvonefieldbench: needs a display\n");
    return 2;
  }
  char tmpl[] = "/tmp/qv-one-field-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path field = dir / "field.csv", rows = dir / "rows.csv", copy = dir / "copy.csv";
  int status = 0;
  try {
    const std::uint64_t size = writeOneField(field, megabytes * 1'000'000);
    // The best of three: each reads the file from the page cache, as the window does.
    double cp = qv::bench::runCp(field, copy);
    for (int i = 0; i < 2; ++i) cp = std::min(cp, qv::bench::runCp(field, copy));
    fs::remove(copy);
    const Seen one = openAndLook(field, kStart);
    fs::remove(field);
    qv::bench::writeRows(rows, UINT64_MAX, size);
    const Seen many = openAndLook(rows, "0");
    const std::string name = std::to_string(megabytes) + "mb";
    std::printf("open_%s_one_field_vs_cp: %.2f\n", name.c_str(), one.open / cp);
    std::printf("open_%s_one_field_vs_rows: %.2f\n", name.c_str(), one.open / many.open);
    std::printf("peak_memory_%s_one_field_vs_file: %.2f\n", name.c_str(),
                static_cast<double>(one.peak) / static_cast<double>(size));
    std::printf("one_field_%s_real_window: T_open %.2f s (rows %.2f s), T_look %.2f s (rows %.2f s), T_cp %.2f s, "
                "peak %.2f GB (rows %.2f GB)\n",
                name.c_str(), one.open, many.open, one.look, many.look, cp, static_cast<double>(one.peak) / 1e9,
                static_cast<double>(many.peak) / 1e9);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvonefieldbench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
