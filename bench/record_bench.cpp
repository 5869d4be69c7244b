// Reading a large record of copies: 1,000,000 entries (500,000 photos, two copies each), about
// 180 MB, as a gallery of half a million photos would have. The record is read piece by piece,
// so the memory it takes is its entries', not its text's; run under /usr/bin/time -v for the
// peak.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gallery/store/copy_record.h"

namespace {

std::string RecordFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/lumetry-record-bench-XXXXXX";
    std::string made = mkdtemp(pattern);
    std::vector<lumetry::CopyEntry> entries;
    constexpr int kPhotos = 500'000;
    entries.reserve(2 * kPhotos);
    for (int i = 0; i < kPhotos; ++i) {
      for (const lumetry::CopyKind kind : lumetry::kCopyKinds) {
        lumetry::CopyEntry entry;
        entry.kind = kind;
        entry.name = "IMG_" + std::to_string(100000 + i) + ".jpg";
        entry.photo = {4'000'000 + i, 1'700'000'000'000'000'000 + i};
        entry.photoHash = "0123456789abcdef0123456789abcdef";
        entry.shape = {kind == lumetry::CopyKind::kMedium ? 500 : 100, 95};
        entry.maker = "lumetry-copies/2 libjpeg-turbo/2.1.5 lcms/2140";
        entry.copy = {40'000 + i, 1'700'000'000'000'000'000 + i};
        entries.push_back(std::move(entry));
      }
    }
    if (!lumetry::WriteCopyRecord(made, lumetry::RecordText(entries))) std::abort();
    return made;
  }();
  return folder;
}

void BM_ReadMillionEntryRecord(benchmark::State& state) {
  const std::string folder = RecordFolder();
  for (auto _ : state) {
    lumetry::LoadedRecord loaded = lumetry::ReadCopyRecord(folder);
    if (loaded.problem) state.SkipWithError(loaded.problem->Message().c_str());
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_ReadMillionEntryRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
