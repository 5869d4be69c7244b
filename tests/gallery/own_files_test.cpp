// The files a gallery keeps for itself, in the line format of base/line_codec.h: the texts kept
// between runs, and a site's album list, whose earlier form is still read.
#include <gtest/gtest.h>

#include <filesystem>

#include "gallery/album_list.h"
#include "gallery/copy_record.h"
#include "gallery/run.h"
#include "support/tagged_photo.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CornerPhoto;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

void WritePhoto(const std::string& path, int width, int height) {
  const auto bytes = CornerPhoto(width, height);
  fs::create_directories(testing::NativePath(path).parent_path());
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

RunResult RunGallery(RunRequest& request, UpdateOptions update = {}) {
  request.update = update;
  RunObserver quiet;
  return ProcessGallery(request, quiet);
}

RunRequest RequestFor(const std::string& folder, const char* templateName) {
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = folder;
  request.settings.templateName = templateName;
  request.jobs = 2;
  return request;
}

// The texts a gallery keeps are only a help: a file of the version before, with its backslash
// escapes, is not read; its photos are read again and the file is written anew.
TEST(KeptTexts, AFileOfTheVersionBeforeIsReadAgainAndReplaced) {
  TempDir dir;
  const auto plain = CornerPhoto(640, 480);
  const auto tagged =
      testing::TaggedPhoto(plain, {{{"Exif.Image.ImageDescription", "from the photo"}}});
  WriteFile(dir / "a.jpg", std::string(tagged.begin(), tagged.end()));
  RunRequest request = RequestFor(dir.path(), "LightBox2");
  ASSERT_TRUE(RunGallery(request).pageWritten());
  const std::string path = dir / std::string(kPhotoTextsName);
  std::string kept = ReadFile(path);
  ASSERT_TRUE(kept.starts_with("lumetry-texts 2\n")) << kept;
  const auto stamp = StampOf(dir / "a.jpg");
  ASSERT_TRUE(stamp);
  WriteFile(path, "lumetry-texts 1\na.jpg\t" + std::to_string(stamp->size) + "\t" +
                      std::to_string(stamp->mtimeNs) +
                      "\tthe\\tkept\tEXIF ImageDescription\t\t\t\t\t\t\t\t\t\t\t\t0\n");

  ASSERT_TRUE(RunGallery(request).pageWritten());
  EXPECT_NE(ReadFile(dir / "index.html").find("data-title=\"from the photo\""), std::string::npos);
  EXPECT_EQ(ReadFile(path), kept);
}

TEST(AlbumList, NamesItsAlbumsInEitherForm) {
  const std::vector<std::string> albums = {"", "2024", "2024/Paris 100%", "tab\tand\nline\\"};
  const std::string text = AlbumListText(albums);
  EXPECT_EQ(text, "lumetry-albums 2\n\n2024\n2024/Paris 100%25\ntab%09and%0Aline\\\n");
  EXPECT_EQ(AlbumsOfList(text), albums);
  // The form before: no first line, backslashes and line ends escaped by a backslash.
  EXPECT_EQ(AlbumsOfList("\n2024\n2024/Paris 100%\ntab\tand\\nline\\\\\n"), albums);
  // A line that cannot be read, and one cut short, name no album.
  EXPECT_EQ(AlbumsOfList("lumetry-albums 2\n\nbad%zz\ntwo\tfields\n2024\ncut"),
            (std::vector<std::string>{"", "2024"}));
  EXPECT_EQ(AlbumsOfList(""), std::vector<std::string>{});
}

// A site's list written by the version before keeps the albums it names: one whose photo folder
// is gone stays listed, in the list's new form, for a later --prune.
TEST(AlbumList, AListOfTheVersionBeforeKeepsItsAlbums) {
  TempDir tree, site;
  WritePhoto(tree / "a.jpg", 640, 480);
  WritePhoto(tree / "sub/b.jpg", 640, 480);
  RunRequest request = RequestFor(tree.path(), "Responsive");
  request.settings.recursive = true;
  request.site = site.path();
  ASSERT_TRUE(RunGallery(request).pageWritten());
  const std::string list = site / std::string(kAlbumListName);
  EXPECT_EQ(ReadFile(list), "lumetry-albums 2\n\nsub\n");
  WritePhoto(site / "gone 100%/medium/c.jpg", 640, 480);
  WriteFile(list, "\nsub\ngone 100%\n");

  const RunResult result = RunGallery(request);
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_EQ(ReadFile(list), "lumetry-albums 2\n\nsub\ngone 100%25\n");
  const RunResult planned =
      RunGallery(request, {.remakeChanged = true, .prune = true, .dryRun = true});
  EXPECT_NE(planned.report.find("Albums a run removes (their photo folder is gone):\r\n"
                                "   gone 100%/\r\n"),
            std::string::npos)
      << planned.report;
}

}  // namespace
}  // namespace lumetry
