// Replays the saved inputs of the record, album list, filter and settings fuzz targets
// (tests/fuzz/corpus/record, albums, filter and settings: the seeds and every input that once
// broke a rule) through the targets' own bodies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../fuzz/gallery_inputs.h"
#include "../../fuzz/settings_input.h"
#include "gallery/settings/setting_table.h"
#include "support/test_support.h"

namespace lumetry::fuzz {
namespace {

const std::filesystem::path kCorpus =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus";

struct Input {
  const char* folder;
  bool (*body)(std::span<const std::uint8_t>);
};

class GalleryInputCorpus : public ::testing::TestWithParam<Input> {};

TEST_P(GalleryInputCorpus, ReplaysWithEveryRuleHeld) {
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus / GetParam().folder)) {
    const std::string bytes = testing::ReadFile(entry.path().string());
    EXPECT_TRUE(
        GetParam().body({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
        << entry.path().filename();
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, GalleryInputCorpus,
                         ::testing::Values(Input{"record", ReadRecordInPieces},
                                           Input{"albums", ReadAlbumListAndWriteBack},
                                           Input{"filter", MatchFilter}),
                         [](const auto& info) { return std::string(info.param.folder); });

// The record seeds are whole records a run wrote: read in any pieces, they are trusted.
TEST(GalleryInputCorpus, RecordSeedsAreTrusted) {
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus / "record")) {
    if (!entry.path().filename().string().starts_with("seed-")) continue;
    const std::string bytes = testing::ReadFile(entry.path().string());
    RecordReader reader("record");
    EXPECT_TRUE(reader.Feed(std::string_view(bytes).substr(1)));
    EXPECT_FALSE(reader.Finish().problem) << entry.path().filename();
  }
}

// The settings file's inputs (tests/fuzz/corpus/settings), kept apart from the list above.
INSTANTIATE_TEST_SUITE_P(SettingsFile, GalleryInputCorpus,
                         ::testing::Values(Input{"settings", ReadSettingsAndSaveBack}),
                         [](const auto& info) { return std::string(info.param.folder); });

// The settings seeds are files a person or a save wrote: each of them holds settings.
TEST(GalleryInputCorpus, SettingsSeedsHoldSettings) {
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus / "settings")) {
    if (!entry.path().filename().string().starts_with("seed-")) continue;
    const auto read = SettingsFromText(kFuzzGallery, testing::ReadFile(entry.path().string()));
    EXPECT_TRUE(read) << entry.path().filename() << ": " << read.error().Message();
  }
}

// The variations the settings target saves back come from the setting table: each bit of the
// change varies the settings at its place (modulo 32), and those alone, whatever their kind.
TEST(GalleryInputCorpus, SettingsVariationsCoverTheTable) {
  const SavedSettings start{GallerySettings::StartValues(), {}};
  const std::span<const Setting> table = SettingTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SavedSettings changed = Changed(start, 1u << (i % 32));
    for (std::size_t j = 0; j < table.size(); ++j) {
      EXPECT_EQ(SameValue(table[j], start, changed), i % 32 != j % 32)
          << "changing " << table[i].key << ", seen in " << table[j].key;
    }
  }
}

}  // namespace
}  // namespace lumetry::fuzz
