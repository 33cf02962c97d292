// vistelo_bench [--make-still FILE.ppm] [benchmark flags]
//
// The JPEG rows read the file that VISTELO_BENCH_JPEG names, and its PPM beside it. --make-still writes a 5 MP view
// of a photographed scene, from which scripts/bench makes that file with the peer's encoder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench_scenes.h"
#include "support/shared_data.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-still") == 0) {
    const tvk::test::Picture still = tvk::bench::stillView(0);
    tvk::test::writeFile(argv[2], tvk::test::toPpm(still));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
