// The grid's render while scrolling, in the real window (under Xvfb, run by
// tools/bench.sh) against Chromium: a file of 10,000,000 rows by 20 columns
// (numbers, Japanese words, empty columns whose neighbours overflow into
// them) is opened from the command line as a user opens it, then the grid's
// scroll pattern (bench/scroll-pattern.ts) runs from its middle row. The same
// file is then opened in the program's page in Chromium through the page's
// file chooser, on a viewport of the window's size, and the same script runs
// there (grid.bench.mjs --app), with the same arguments. Prints the 95th percentile of a render in the
// window, and the window's over Chromium's.
// Usage: qvrenderbench <render.window.js> <grid.bench.mjs> [rows]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "measure.h"
#include "rows_file.h"
#include "user_input.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using qv::bench::Clock;
using qv::bench::since;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command and gives what it printed; throws when it fails.
std::string output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("could not run " + command);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qvrenderbench <render.window.js> <grid.bench.mjs> [rows]\n");
    return 2;
  }
  const std::string script = slurp(argv[1]);
  const std::uint64_t rows = argc > 3 ? std::stoull(argv[3]) : 10'000'000;
  if (script.empty() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qvrenderbench: needs the window script and a display\n");
    return 2;
  }
  char tmpl[] = "/tmp/qv-render-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "rows.csv";
  int status = 0;
  try {
    qv::bench::writeRows(file, rows);
    const nlohmann::json args = {{"rounds", 5}, {"startRow", rows / 2}};
    nlohmann::json webkit;
    {
      const auto t0 = Clock::now();
      qv::host::WindowDriver w({"quorvantile", file.string()});
      if (!w.spinUntil([&] { return qv::host::windowTitle(w) == "rows.csv — Quorvantile" || !w.dialogs().empty(); },
                       900) ||
          !w.dialogs().empty())
        throw std::runtime_error(w.dialogs().empty() ? "the file never opened" : w.dialogs()[0]);
      if (w.run("return document.querySelector('" + qv::host::cellSelector(0, 1) + "')?.textContent;") !=
          "\"東京都\"")
        throw std::runtime_error("the first row is not shown");
      std::fprintf(stderr, "qvrenderbench: %.0f MB, %llu rows opened in the window in %.1f s\n",
                   static_cast<double>(fs::file_size(file)) / 1e6, static_cast<unsigned long long>(rows), since(t0));
      webkit = nlohmann::json::parse(w.run(script + "\nreturn qvWindowScript.run(" + args.dump() + ");", 600));
    }
    nlohmann::json chromiumArgs = args;
    chromiumArgs["width"] = webkit["width"];
    chromiumArgs["height"] = webkit["height"];
    const auto chromium = nlohmann::json::parse(
        output(std::string("node ") + argv[2] + " --app " + file.string() + " '" + chromiumArgs.dump() + "'"));
    std::fprintf(stderr,
                 "qvrenderbench: %sx%s viewport; render ms p50/p95 WebKitGTK %.2f/%.2f, Chromium %.2f/%.2f; "
                 "most elements %s/%s\n",
                 webkit["width"].dump().c_str(), webkit["height"].dump().c_str(), webkit["p50"].get<double>(),
                 webkit["p95"].get<double>(), chromium["p50"].get<double>(), chromium["p95"].get<double>(),
                 webkit["maxNodes"].dump().c_str(), chromium["maxNodes"].dump().c_str());
    std::printf("render_p95_ms_webkit: %.2f\n", webkit["p95"].get<double>());
    std::printf("render_webkit_vs_chromium: %.2f\n", webkit["p95"].get<double>() / chromium["p95"].get<double>());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvrenderbench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
