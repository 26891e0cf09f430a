// Native benchmarks of the core. Each prints "name: value" lines.
namespace qv::bench {
void detectBenchmarks();
}

int main() {
  qv::bench::detectBenchmarks();
  return 0;
}
