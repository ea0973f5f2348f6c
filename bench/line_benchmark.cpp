// Micro-benchmark of the per-line work of the conversion: ClassifyLine, and ParseEntryLine
// for the entry lines, on the lines of a generated listing held in memory.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/entry_parser.h"
#include "grammar/line_class.h"
#include "listing_generator.h"

namespace {

// The views point into Storage, so it must not grow or be reallocated once they exist. Both byte
// totals count line text without line ends.
struct Lines {
  std::string Storage;
  std::vector<std::string_view> All;      // every line, as the reader delivers them
  std::vector<std::string_view> Entries;  // the entry lines that name a file or directory
  std::uint64_t Bytes = 0;
  std::uint64_t EntryBytes = 0;
};

// Built on the first call and shared by all three benchmarks. Each calls it before its timed loop,
// so generation is never measured.
const Lines& GeneratedLines() {
  static const Lines lines = [] {
    Lines made;
    unclist_bench::GeneratorOptions options;
    // All ends up longer than this, since headers, dot entries and empty lines are not counted in
    // the limit.
    options.Entries = 20000;
    options.Seed = 7;
    // Offsets, not views, because Storage may reallocate while it grows. Lines of 12 and 5 bytes
    // give (0, 12) and (12, 5).
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    unclist_bench::ListingGenerator generator(options);
    generator.ForEachLine([&](std::string_view line) {
      spans.emplace_back(made.Storage.size(), line.size());
      made.Storage += line;
    });
    for (const auto& [offset, length] : spans) {
      const std::string_view line(made.Storage.data() + offset, length);
      made.All.push_back(line);
      made.Bytes += length;
      // A line no longer than its two fixed fields has no entry text between them.
      if (unclist::ClassifyLine(line) == unclist::LineClass::EntryLine &&
          line.size() > unclist::LeadingFieldWidth + unclist::TrailingFieldWidth) {
        made.Entries.push_back(line);
        made.EntryBytes += length;
      }
    }
    // Elided or moved, a string this large keeps its heap buffer, so the views still hold.
    return made;
  }();
  return lines;
}

// What the conversion loop does with every line before it writes: classify, and parse
// the entry lines.
void BM_ClassifyAndParse(benchmark::State& state) {
  const Lines& lines = GeneratedLines();
  for (auto _ : state) {
    for (const std::string_view line : lines.All) {
      const unclist::LineClass lineClass = unclist::ClassifyLine(line);
      // Without this the compiler could drop a result nobody reads.
      benchmark::DoNotOptimize(lineClass);
      if (lineClass == unclist::LineClass::EntryLine) {
        const unclist::ParsedEntry entry = unclist::ParseEntryLine(line);
        benchmark::DoNotOptimize(entry);
      }
    }
  }
  // One item is one line: 3 iterations over 1000 lines count as 3000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(lines.All.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(lines.Bytes));
}
BENCHMARK(BM_ClassifyAndParse);

// Sets no byte count, so only a line rate is reported.
void BM_ClassifyLine(benchmark::State& state) {
  const Lines& lines = GeneratedLines();
  for (auto _ : state) {
    for (const std::string_view line : lines.All) {
      benchmark::DoNotOptimize(unclist::ClassifyLine(line));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(lines.All.size()));
}
BENCHMARK(BM_ClassifyLine);

// Entry lines were picked out beforehand, which keeps classification out of the time; its rates
// are per entry line, not per listing line.
void BM_ParseEntryLine(benchmark::State& state) {
  const Lines& lines = GeneratedLines();
  for (auto _ : state) {
    for (const std::string_view line : lines.Entries) {
      benchmark::DoNotOptimize(unclist::ParseEntryLine(line));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(lines.Entries.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(lines.EntryBytes));
}
BENCHMARK(BM_ParseEntryLine);

}  // namespace

BENCHMARK_MAIN();
