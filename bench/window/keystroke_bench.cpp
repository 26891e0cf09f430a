// Typing into a cell of a 1 GB file open in the real window: from the X key
// event (sent through XTest) to the first change of the window's pixels
// where the cell's editor is (reported by XDamage, compared with the pixels
// before the key), over 200 keystrokes in runs of 20 (Escape between runs,
// not counted). Prints the 95th percentile in milliseconds, and the same for
// a bare WebKitGTK window typing into a plain text field at the same place
// (qvbarewebview --textarea), drawn as the editor draws on this machine
// (without compositing where it has no GPU), the floor of any web-view
// program on this display. Run under Xvfb by tools/bench.sh.
// Usage: qvkeystrokebench QUORVANTILE BARE_WEBVIEW [MB]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/render_node.h"
#include "rows_file.h"
#include "xwatch.h"

namespace fs = std::filesystem;
using qv::bench::XWatch;

namespace {

struct Typed {
  double p50 = 0, p95 = 0, worst = 0;
  std::size_t keys = 0;
};

// Types into the window of `argv` once `ready` holds: a click where the
// cell or the field is, then the keys.
Typed typeInto(const std::vector<std::string>& argv, const std::string& title) {
  XWatch x;
  qv::bench::Child child(argv);
  if (!x.findWindow(child.pid(), 60)) throw std::runtime_error("no window from " + argv[0]);
  if (!title.empty() && !x.untilShown([&] { return x.title() == title; }, 600))
    throw std::runtime_error("the file never opened");
  x.untilShown([] { return false; }, 1.0);
  // A cell of the third column a few rows down, then the band of the
  // window that its editor takes as it grows.
  const int cellX = 250, cellY = 170;
  x.click(cellX, cellY);
  x.untilShown([] { return false; }, 0.5);
  const auto band = [&] { return x.grab(cellX - 80, cellY - 12, 560, 24); };
  std::vector<double> ms;
  const char* keys[] = {"a", "s", "d", "f", "g", "h", "j", "k", "l", "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "z"};
  for (int run = 0; run < 10; ++run) {
    for (const char* key : keys) {
      x.untilShown([] { return false; }, 0.03);
      x.drain();
      const auto before = band();
      const auto t0 = qv::bench::XClock::now();
      x.tap(key);
      if (!x.untilShown([&] { return band() != before; }, 5)) throw std::runtime_error("a key never showed");
      ms.push_back(qv::bench::msSince(t0));
    }
    x.tap("Escape");
    x.untilShown([] { return false; }, 0.3);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), ms.size()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qvkeystrokebench QUORVANTILE BARE_WEBVIEW [MB]\n");
    return 2;
  }
  const std::uint64_t megabytes = argc > 3 ? std::stoull(argv[3]) : 1000;
  char tmpl[] = "/tmp/qv-keystroke-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "big.csv";
  int status = 0;
  try {
    qv::bench::writeRows(file, UINT64_MAX, megabytes * 1'000'000);
    const Typed ours = typeInto({fs::absolute(argv[1]).string(), file.string()}, "big.csv — Quorvantile");
    fs::remove(file);
    const bool alike = !qv::host::hasGpuRenderNode();
    std::vector<std::string> bareArgv{fs::absolute(argv[2]).string(), "--textarea"};
    if (alike) bareArgv.push_back("--no-compositing");
    const Typed bare = typeInto(bareArgv, "");
    std::printf("keystroke_to_paint_p95_ms: %.1f\n", ours.p95);
    std::printf("keystroke_to_paint_p95_vs_bare_webview: %.2f\n", ours.p95 / bare.p95);
    std::printf("keystroke_%llumb_real_window: median %.1f ms, p95 %.1f ms, worst %.1f ms over %zu keys "
                "(bare text field%s: median %.1f ms, p95 %.1f ms, worst %.1f ms)\n",
                static_cast<unsigned long long>(megabytes), ours.p50, ours.p95, ours.worst, ours.keys,
                alike ? " drawn without compositing" : "", bare.p50, bare.p95,
                bare.worst);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvkeystrokebench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
