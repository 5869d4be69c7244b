// Replays the saved inputs of the photo-text fuzz target (tests/fuzz/corpus/texts: the seeds and
// every input that once broke a rule or took too long) through the target's own body.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../fuzz/photo_text_inputs.h"
#include "support/test_support.h"

namespace lumetry::fuzz {
namespace {

const std::filesystem::path kCorpus =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus" / "texts";

TEST(PhotoTextCorpus, ReplaysWithEveryRuleHeld) {
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    const std::string bytes = testing::ReadFile(entry.path().string());
    EXPECT_TRUE(
        ReadPhotoTextForms({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
        << entry.path().filename();
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// The tagged photo seeds give what was written into them: the reader reads each format.
TEST(PhotoTextCorpus, TaggedPhotoSeedsGiveTheirTexts) {
  for (const char* name : {"photo-jpeg", "photo-png", "photo-tiff", "photo-webp", "photo-jp2"}) {
    SCOPED_TRACE(name);
    const std::string bytes = testing::ReadFile((kCorpus / name).string());
    const imaging::PhotoText text = imaging::ReadPhotoText(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()) + 1, bytes.size() - 1});
    ASSERT_TRUE(text.title);
    EXPECT_EQ(text.title->text, "At the lake");
    ASSERT_TRUE(text.taken);
    EXPECT_EQ(text.taken->shown, "2024-06-01 12:34");
    EXPECT_EQ(text.exposure.camera, "SONY ILCE-7M3");
    EXPECT_TRUE(text.hasPosition);
  }
}

}  // namespace
}  // namespace lumetry::fuzz
