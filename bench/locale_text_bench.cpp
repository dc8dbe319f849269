// Text crossing between the engine's UTF-8 and UTF-16 and the locale's
// bytes, on a page-sized text: ASCII, and prose with a few accented letters,
// euro signs and emoji.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "LocaleText.h"

namespace {

constexpr int64_t kMegabyte = 1 << 20;

std::string Text(int64_t size, bool mixed) {
  const std::string piece = mixed ? "Caf\xC3\xA9 au lait for 3 \xE2\x82\xAC, served \xF0\x9F\x98\x80 at noon.\n"
                                  : "A line of plain text as pages mostly hold it.\n";
  std::string text;
  while (static_cast<int64_t>(text.size()) + static_cast<int64_t>(piece.size()) <= size) text += piece;
  return text;
}

void Utf8ToUtf16(benchmark::State& state) {
  const std::string text = Text(kMegabyte, state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf8ToUtf16(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void Utf16ToLocale(benchmark::State& state) {
  const std::u16string text = platform::Utf8ToUtf16(Text(kMegabyte, state.range(0) != 0));
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf16ToLocale(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}

// Argument: 0 ASCII, 1 mixed.
BENCHMARK(Utf8ToUtf16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToLocale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
