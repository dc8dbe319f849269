// Standard output's cost per megabyte into a pipe whose reader keeps up
// (`pageSifter URL | grep ...`) and into a regular file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "OutputStream.h"

namespace {

constexpr int64_t kMegabyte = 1 << 20;

void IntoAPipe(benchmark::State& state) {
  const std::string page(8 * kMegabyte, 'x');
  for (auto _ : state) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("no pipe");
    // A pipe holds far less than the 8 MB page, so a second thread must drain it while Write runs;
    // with no reader the write would block for good.
    std::thread reader([fd = fds[0]] {
      char buf[65536];
      while (read(fd, buf, sizeof buf) > 0) {
      }
    });
    {
      app::output::OutputStream out(fds[1]);
      out.Write(page, "\r\n");
      out.FlushQuietly();
    }
    // read returns 0, which ends the reader's loop, only once the write end is closed, so this
    // close must come before the join.
    close(fds[1]);
    reader.join();
    close(fds[0]);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

void IntoAFile(benchmark::State& state) {
  const std::string page(8 * kMegabyte, 'x');
  for (auto _ : state) {
    FILE* file = std::tmpfile();
    app::output::OutputStream out(fileno(file));
    out.Write(page, "\r\n");
    out.FlushQuietly();
    std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

// Wall time is the measure, as the calling thread's CPU time would leave out its waits on the
// pipe.
BENCHMARK(IntoAPipe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IntoAFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
