// What the desktop program curates lives in the gallery's settings: the photos an album leaves
// out, the titles and captions given to photos, and the turns. A bare lumetry-cli run makes the
// same gallery from them: the photos left out are not on the page, the given texts go before the
// photos' own and stay text, and the copies are turned.
#include <gtest/gtest.h>

#include <string>

#include "gallery/settings/settings_file.h"
#include "imaging/image.h"
#include "support/tagged_photo.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::CliRun;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kMarkup = "<img src=x onerror=alert(1)> & \"quoted\"";

void WritePhoto(const std::string& path, const testing::Tags& tags = {}) {
  const auto bytes = testing::TaggedPhoto(testing::CornerPhoto(600, 400), tags);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

SavedSettings Curated(const std::string& folder, const char* templateName) {
  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  saved.settings.sourceDirectory = folder;
  saved.settings.templateName = templateName;
  saved.settings.excluded = {"b.jpg"};
  saved.settings.photoTitles = {{"a.jpg", "Given <b>title</b>"}, {"d.jpg", ""}};
  saved.settings.photoCaptions = {{"c.jpg", kMarkup}};
  saved.rotations.right = {folder + "/c.jpg"};
  return saved;
}

TEST(CuratedGallery, ABareRunLeavesOutTurnsAndShowsTheGivenTexts) {
  TempDir dir;
  WritePhoto(dir / "a.jpg", {{{"Xmp.dc.title", "lang=x-default From the photo"}}});
  WritePhoto(dir / "b.jpg");
  WritePhoto(dir / "c.jpg");
  WritePhoto(dir / "d.jpg", {{{"Xmp.dc.title", "lang=x-default Not wanted"}}});
  ASSERT_TRUE(WriteSettingsFile(Curated(dir.path(), "Responsive")));
  const CliRun run = RunCli({"--quiet", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = ReadFile(dir / "index.html");
  EXPECT_EQ(page.find("b.jpg"), std::string::npos) << page;
  EXPECT_FALSE(std::filesystem::exists(dir / "small/b.jpg"));
  EXPECT_NE(page.find("data-title=\"Given &lt;b&gt;title&lt;/b&gt;\""), std::string::npos) << page;
  EXPECT_EQ(page.find("From the photo"), std::string::npos);
  EXPECT_EQ(page.find("Not wanted"), std::string::npos);  // given empty: no title at all
  EXPECT_NE(page.find("data-caption=\"&lt;img src=x onerror=alert(1)&gt; &amp; &quot;quoted&quot;"
                      "\"><picture><img src=\"small/c.jpg\""),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_NE(run.out.find("Available files to process: 3\n"), std::string::npos) << run.out;
  // Turned right: the photo's bottom-left corner (blue) comes to the top left.
  const auto copy = imaging::LoadImage(dir / "small/c.jpg");
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(std::pair(copy->width, copy->height), std::pair(66, 100));
  EXPECT_EQ(testing::CornerColour(*copy, 0, 0), testing::kBlue);

  // LightBox2 shows the given texts under the photo too, as text.
  ASSERT_TRUE(WriteSettingsFile(Curated(dir.path(), "LightBox2")));
  ASSERT_EQ(RunCli({"--quiet", dir.path()}).status, 0);
  const std::string lightBox = ReadFile(dir / "index.html");
  EXPECT_NE(lightBox.find("data-title=\"Given &amp;lt;b&amp;gt;title&amp;lt;/b&amp;gt;\""),
            std::string::npos)
      << lightBox;
  EXPECT_EQ(lightBox.find("b.jpg"), std::string::npos);
}

// In a tree, each album's own settings file says what it leaves out and gives its photos' texts;
// the tile of an album counts only the photos it shows.
TEST(CuratedGallery, EachAlbumOfATreeCuratesItsOwnPhotos) {
  TempDir dir;
  WritePhoto(dir / "a.jpg");
  std::filesystem::create_directory(dir / "sub");
  WritePhoto(dir / "sub/a.jpg");
  WritePhoto(dir / "sub/b.jpg");
  SavedSettings own;
  own.settings = GallerySettings::StartValues();
  own.settings.sourceDirectory = dir / "sub";
  own.settings.excluded = {"b.jpg"};
  own.settings.photoCaptions = {{"a.jpg", "In the sub-album"}};
  ASSERT_TRUE(WriteAlbumSettingsFile(own));
  // The top's own: the name b.jpg there is no photo of the sub-album's.
  SavedSettings top;
  top.settings = GallerySettings::StartValues();
  top.settings.sourceDirectory = dir.path();
  top.settings.templateName = "Responsive";
  top.settings.recursive = true;
  top.settings.excluded = {"b.jpg", "a.jpg"};
  ASSERT_TRUE(WriteSettingsFile(top));
  const CliRun run = RunCli({"--quiet", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string sub = ReadFile(dir / "sub/index.html");
  EXPECT_EQ(sub.find("b.jpg"), std::string::npos) << sub;
  EXPECT_NE(sub.find("data-caption=\"In the sub-album\""), std::string::npos) << sub;
  const std::string topPage = ReadFile(dir / "index.html");
  EXPECT_EQ(topPage.find("src=\"small/a.jpg\""), std::string::npos) << topPage;
  EXPECT_NE(topPage.find("1 photo<"), std::string::npos) << topPage;
}

}  // namespace
}  // namespace lumetry
