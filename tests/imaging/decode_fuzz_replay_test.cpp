// Replays every saved fuzz input (tests/fuzz/corpus/<family>/: the seeds and each input that
// once crashed a decoder) through the fuzz targets' own body, in the ordinary sanitized build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/decode_one.h"
#include "support/test_support.h"

// Under AddressSanitizer, any single allocation above 128 MB aborts this test: some saved
// inputs are tiny files that once made a library allocate gigabytes.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=128"; }

namespace lumetry::fuzz {
namespace {

const std::filesystem::path kCorpus =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus";

class FuzzCorpus : public ::testing::TestWithParam<Family> {};

TEST_P(FuzzCorpus, ReplaysWithoutFault) {
  const std::filesystem::path folder = kCorpus / GetParam().folder;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string bytes = testing::ReadFile(entry.path().string());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(DecodeOne(GetParam().folder,
                          {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no seeds in " << folder;
}

// The seeds are valid pictures and must decode; a codec change that breaks one shows here.
TEST_P(FuzzCorpus, SeedsDecode) {
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus / GetParam().folder)) {
    const std::string name = entry.path().filename().string();
    // Regression inputs, inputs the fuzzer made (named by their SHA-1), and raw headers without
    // a picture behind them need only be survived, not decoded.
    const bool madeByFuzzer =
        name.size() == 40 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (name.rfind("crash-", 0) == 0 || name.rfind("oom-", 0) == 0 ||
        name.rfind("timeout-", 0) == 0 || madeByFuzzer || GetParam().folder == "raw") {
      continue;
    }
    const auto image = imaging::LoadImage(entry.path().string());
    EXPECT_TRUE(image.ok()) << image.error().Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Families, FuzzCorpus, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace lumetry::fuzz
