// Reads and writes a 100 MB CSV file through the real bridge in the real
// window (run under Xvfb by tools/bench.sh): once with the page's byte-array
// codec and once with plain JSON.stringify / JSON.parse, in the same run.
// Prints plain time over ours. Usage: qvbridgebench <bridge.window.js> [MB]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "window_driver.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// CSV rows of numbers, ASCII words and Japanese text in UTF-8, so that the
// byte values cover one, two and three digits as real files do.
std::string csvOfSize(std::size_t size) {
  static const char* const kWords[] = {"東京", "大阪", "名古屋", "札幌", "福岡", "データ", "値"};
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
    out += std::string(",") + kWords[next() % 7] + "," + std::to_string(next() % 100000) + "." +
           std::to_string(next() % 100) + "\r\n";
  }
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qvbridgebench <bridge.window.js> [MB]\n");
    return 2;
  }
  const std::string script = slurp(argv[1]);
  const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 100;
  if (script.empty() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "qvbridgebench: needs the window script and a display\n");
    return 2;
  }
  char tmpl[] = "/tmp/qv-bridge-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path in = dir / "in.csv", oursOut = dir / "ours.csv", plainOut = dir / "plain.csv";
  const std::string content = csvOfSize(megabytes * 1000 * 1000);
  std::ofstream(in, std::ios::binary) << content;

  int status = 0;
  try {
    qv::host::WindowDriver window;
    const nlohmann::json args = {{"path", in}, {"oursOut", oursOut}, {"plainOut", plainOut}, {"rounds", 2}};
    const auto times = nlohmann::json::parse(
        window.run(script + "\nreturn await qvWindowScript.run(" + args.dump() + ");", 1800));
    if (slurp(oursOut) != content || slurp(plainOut) != content) throw std::runtime_error("a written copy differs");
    const auto& o = times["ours"];
    const auto& p = times["plain"];
    const double ours = o["read"].get<double>() + o["write"].get<double>();
    const double plain = p["read"].get<double>() + p["write"].get<double>();
    std::fprintf(stderr, "qvbridgebench: ms read/write ours %.0f/%.0f (of which reading the text %.0f), plain JSON %.0f/%.0f\n",
                 o["read"].get<double>(), o["write"].get<double>(), times["carrierRead"].get<double>(),
                 p["read"].get<double>(), p["write"].get<double>());
    std::printf("bridge_read_vs_json: %.2f\n", p["read"].get<double>() / o["read"].get<double>());
    std::printf("bridge_write_vs_json: %.2f\n", p["write"].get<double>() / o["write"].get<double>());
    std::printf("bridge_read_write_vs_json: %.2f\n", plain / ours);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvbridgebench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
