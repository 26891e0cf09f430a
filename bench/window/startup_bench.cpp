// Start-up as a user feels it: from starting the program on a 1 MB file to
// the first frame whose pixels show the file's cells, against a bare
// WebKitGTK window of the same size loading an empty page (qvbarewebview)
// until its first white frame. Both are started the same way, as new
// processes, alternately; each is started once before (caches of the
// graphics library and the web view filled, as on a user's machine), and
// the figure is the median of the runs. Where the machine has no GPU the
// editor draws without compositing (host/platform/render_node.h); the bare
// view is then also timed drawn that way, for the figure of like against
// like (`…_drawn_alike`). Run under Xvfb by tools/bench.sh.
// Usage: qvstartupbench QUORVANTILE BARE_WEBVIEW [RUNS]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/render_node.h"
#include "rows_file.h"
#include "xwatch.h"

namespace fs = std::filesystem;
using qv::bench::Pixels;
using qv::bench::XWatch;

namespace {

constexpr int kWidth = 1024, kHeight = 680;

bool allWhite(const Pixels& p) {
  if (p.px.empty()) return false;
  for (auto v : p.px)
    if ((v & 0xffffff) != 0xffffff) return false;
  return true;
}

// Dark text on the light cells of column A below the header rows: the
// file's numbers are drawn (nothing else there is this dark). A window not
// drawn yet is black, or the toolkit's grey.
bool cellTextShown(const Pixels& p) {
  std::size_t dark = 0, light = 0;
  for (auto v : p.px) {
    const int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    if (r + g + b < 3 * 0x60) ++dark;
    if (r + g + b > 3 * 0xf8) ++light;
  }
  return dark > 40 && light > p.px.size() * 3 / 4;
}

// Milliseconds from starting the program to the frame that `shown` accepts.
double firstFrame(const std::vector<std::string>& argv, bool bare) {
  XWatch x;
  const auto t0 = qv::bench::XClock::now();
  qv::bench::Child child(argv);
  if (!x.findWindow(child.pid(), 60)) throw std::runtime_error("no window from " + argv[0]);
  const bool seen = x.untilShown(
      [&] {
        return bare ? allWhite(x.grab(kWidth / 2 - 20, kHeight / 2 - 20, 40, 40)) : cellTextShown(x.grab(70, 110, 100, 200));
      },
      60);
  const double ms = qv::bench::msSince(t0);
  if (!seen) throw std::runtime_error("the first frame never came from " + argv[0]);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qvstartupbench QUORVANTILE BARE_WEBVIEW [RUNS]\n");
    return 2;
  }
  const std::string program = fs::absolute(argv[1]), bareProgram = fs::absolute(argv[2]);
  const int runs = argc > 3 ? std::stoi(argv[3]) : 7;
  char tmpl[] = "/tmp/qv-startup-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "start.csv";
  int status = 0;
  try {
    qv::bench::writeRows(file, UINT64_MAX, 1'000'000);
    const bool alike = !qv::host::hasGpuRenderNode();
    const std::vector<std::string> ours{program, file.string()}, bare{bareProgram},
        bareAlike{bareProgram, "--no-compositing"};
    firstFrame(ours, false);
    firstFrame(bare, true);
    if (alike) firstFrame(bareAlike, true);
    std::vector<double> t, b, a;
    for (int i = 0; i < runs; ++i) {
      t.push_back(firstFrame(ours, false));
      b.push_back(firstFrame(bare, true));
      if (alike) a.push_back(firstFrame(bareAlike, true));
    }
    const double mt = median(t), mb = median(b);
    std::printf("startup_first_frame_vs_bare_webview: %.2f\n", mt / mb);
    if (alike) std::printf("startup_first_frame_vs_bare_webview_drawn_alike: %.2f\n", mt / median(a));
    std::printf("startup_real_window: first frame with cells %.0f ms (bare web view %.0f ms", mt, mb);
    if (alike) std::printf(", drawn without compositing as the editor is here %.0f ms", median(a));
    std::printf("), median of %d\n", runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvstartupbench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
