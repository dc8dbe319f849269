// KelTextHandler on large texts with many separators. The 1 MB and 10 MB
// runs of each operation should differ by about 10x: every operation is
// linear in the text length (times the separator length).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "KelTextHandler1.h"
#include "SpecialFolders.h"

namespace {

constexpr int64_t kMegabyte = 1 << 20;

// Mixed-case words of 1 to 8 letters separated by ';': about one separator
// in every five bytes. Built once per size.
const std::string& Words(int64_t size) {
  static std::map<int64_t, std::string> texts;
  std::string& text = texts[size];
  if (text.empty()) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(1, 8), letter(0, 51);
    text.reserve(size);
    while (static_cast<int64_t>(text.size()) < size) {
      for (int i = length(random); i > 0; --i) {
        const int l = letter(random);
        text += static_cast<char>(l < 26 ? 'a' + l : 'A' + l - 26);
      }
      text += ';';
    }
    text.resize(size);
  }
  return text;
}

// "aaa...abbb...b": every removal of "ab" joins a new "ab", until nothing is left.
const std::string& Joins(int64_t size) {
  static std::map<int64_t, std::string> texts;
  std::string& text = texts[size];
  if (text.empty()) text = std::string(size / 2, 'a') + std::string(size - size / 2, 'b');
  return text;
}

const KelTextHandler& Handler() {
  static const KelTextHandler handler(nullptr, std::make_shared<platform::FailingFolderLookup>(),
                                      nullptr);
  return handler;
}

void BM_CountOccurrences(benchmark::State& state) {
  const std::string& text = Words(state.range(0));
  const std::string sub = ";";
  for (auto _ : state) benchmark::DoNotOptimize(Handler().CountOccurrences(text, sub));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RemoveOccurrences(benchmark::State& state) {
  const std::string& text = Words(state.range(0));
  const std::string separator = ";";
  for (auto _ : state) benchmark::DoNotOptimize(Handler().RemoveOccurrences(text, separator));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RemoveOccurrencesJoins(benchmark::State& state) {
  const std::string& text = Joins(state.range(0));
  const std::string separator = "AB";
  for (auto _ : state) benchmark::DoNotOptimize(Handler().RemoveOccurrences(text, separator));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Skips every separator of the text, then cuts: the last field.
void BM_ExtractFieldLast(benchmark::State& state) {
  const std::string& text = Words(state.range(0));
  const std::string separator = ";";
  const int32_t index = std::numeric_limits<int32_t>::max();
  for (auto _ : state) benchmark::DoNotOptimize(Handler().ExtractField(text, index, separator, true));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// No skip; the cut runs from the end through every separator to the first.
void BM_ExtractFieldFirst(benchmark::State& state) {
  const std::string& text = Words(state.range(0));
  const std::string separator = ";";
  for (auto _ : state) benchmark::DoNotOptimize(Handler().ExtractField(text, 0, separator, true));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

#define TEXT_SIZES Arg(kMegabyte)->Arg(10 * kMegabyte)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_CountOccurrences)->TEXT_SIZES;
BENCHMARK(BM_RemoveOccurrences)->TEXT_SIZES;
BENCHMARK(BM_RemoveOccurrencesJoins)->TEXT_SIZES;
BENCHMARK(BM_ExtractFieldLast)->TEXT_SIZES;
BENCHMARK(BM_ExtractFieldFirst)->TEXT_SIZES;

}  // namespace

BENCHMARK_MAIN();
