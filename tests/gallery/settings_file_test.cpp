// The gallery's settings file: every setting comes back as it was saved, a person's comments and
// layout survive a save, and a file we cannot read is named in a clear error and never written.
#include "gallery/settings_file.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::ReadFile;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteFile;

SavedSettings EverySettingChanged(const std::string& folder) {
  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  GallerySettings& s = saved.settings;
  s.sourceDirectory = folder;
  s.fileFilter = "IMG_*.JPG";
  s.templateName = "Responsive";
  s.templateIndex = 5;
  s.title = "Lake \"weekend\" <b>2026</b> \\ caf\xC3\xA9 \xF0\x9F\x8C\x85";
  s.description = "line one\nline two\ttabbed\r\nthird";
  s.columns = 7;
  s.smallWidth = 150;
  s.mediumWidth = 800;
  s.qualityStep = 9;
  s.rowsPerPageEnabled = true;
  s.rowsPerPage = 12;
  s.keepProfile = true;
  // Names a shell, TOML or a path could trip on; one photo outside the folder keeps its path.
#ifdef _WIN32
  // '\' separates names on Windows, and a full path names its drive.
  const std::string outside = "D:/elsewhere/outside.jpg", slashed = "/back/slash\nnewline.jpg";
#else
  const std::string outside = "/elsewhere/outside.jpg", slashed = "/back\\slash\nnewline.jpg";
#endif
  saved.rotations.left = {folder + "/a \"quoted\" #1.jpg", folder + "/tab\there = 'x'.jpg",
                          folder + "/sub/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.jpg", outside};
  saved.rotations.right = {folder + slashed, folder + "/ leading blank.jpg"};
  return saved;
}

TEST(SettingsFile, EverySettingComesBackAsSaved) {
  TempDir dir;
  const SavedSettings saved = EverySettingChanged(dir.path());
  ASSERT_TRUE(WriteSettingsFile(saved));
  const auto read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, saved);
  // Names inside the gallery are kept relative to it, so the folder can move.
  EXPECT_NE(ReadFile(dir / "lumetry.toml").find("'sub/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.jpg'"),
            std::string::npos)
      << ReadFile(dir / "lumetry.toml");
}

TEST(SettingsFile, ANewFileSaysWhatItIs) {
  TempDir dir;
  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  saved.settings.sourceDirectory = dir.path();
  saved.settings.title = "Lake weekend";
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(SameBytes(
      "# The settings of this gallery, read and written by Lumetry (the desktop program and\n"
      "# lumetry-cli). A run with no options repeats the last one; the options a run is given "
      "are\n"
      "# saved here. Edit at will: comments and the order of the lines are kept when it is "
      "saved.\n"
      "version = 1\n"
      "template = 'LightBox2'\n"
      "title = 'Lake weekend'\n"
      "description = ''\n"
      "filter = '*.jpg'\n"
      "columns = 5\n"
      "small-width = 100\n"
      "medium-width = 500\n"
      "quality-step = 5\n"
      "rows-per-page-enabled = false\n"
      "rows-per-page = 5\n"
      "keep-profile = false\n"
      "recursive = false\n"
      "cover = ''\n"
      "follow-links = false\n"
      "sort = 'name'\n"
      "show-exif = false\n"
      "densities = [ 1, 2 ]\n"
      "formats = [ 'jpeg' ]\n"
      "rotate-left = []\n"
      "rotate-right = []\n",
      ReadFile(dir / "lumetry.toml")));
  EXPECT_EQ(ReadSettingsFile(dir.path()).value()->settings.title, "Lake weekend");
}

TEST(SettingsFile, ASaveKeepsWhatAPersonWrote) {
  TempDir dir;
  const std::string mine =
      "# my holiday gallery\n"
      "template   =   \"Responsive\"   # the phone-friendly one\n"
      "\n"
      "medium-width = 800 # big\n"
      "title = \"Lake\"\n"
      "rotate-left = [\n"
      "  \"a.jpg\", # the sideways one\n"
      "]\n";
  WriteFile(dir / "lumetry.toml", mine);
  auto read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  SavedSettings saved = **read;
  EXPECT_EQ(saved.settings.templateName, "Responsive");
  EXPECT_EQ(saved.settings.mediumWidth, 800);
  EXPECT_EQ(saved.rotations.left, std::vector<std::string>{dir / "a.jpg"});

  // Saving the same settings changes no byte; a changed one changes only its value.
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(SameBytes(mine, ReadFile(dir / "lumetry.toml")));
  saved.settings.mediumWidth = 640;
  saved.settings.title = "Lake weekend";
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(
      SameBytes("# my holiday gallery\n"
                "template   =   \"Responsive\"   # the phone-friendly one\n"
                "\n"
                "medium-width = 640 # big\n"
                "title = 'Lake weekend'\n"
                "rotate-left = [\n"
                "  \"a.jpg\", # the sideways one\n"
                "]\n",
                ReadFile(dir / "lumetry.toml")));
  // A setting the file left out is added once it differs from where a gallery starts.
  saved.settings.columns = 4;
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(ReadFile(dir / "lumetry.toml").ends_with("]\ncolumns = 4\n"));
}

struct BadFile {
  const char* name;
  const char* text;
  const char* error;  // after the file's path
};

const BadFile kBadFiles[] = {
    {"NotToml", "title = 'Lake'\nmedium-width 800\n",
     ": cannot be read: line 2: Error while parsing key-value pair: expected '=', saw '8'"},
    {"NewerVersion", "version = 2\ntitle = \"x\"\n",
     ": cannot be read: it was written by a newer version of Lumetry (settings version 2; this "
     "one reads version 1)"},
    {"OutOfRange", "medium-width = 5000\n",
     ": cannot be read: line 1: medium-width must be a whole number from 200 to 2000"},
    {"WrongKind", "keep-profile = \"yes\"\n",
     ": cannot be read: line 1: keep-profile must be true or false"},
    {"UnknownTemplate", "template = \"Fancy\"\n",
     ": cannot be read: line 1: template must be one of LightBox2, LightBox2Simple, "
     "LightBox2Slideshow, LightBox2SlideshowSimple, Simple, Responsive"},
    {"UnknownOrder", "sort = \"random\"\n",
     ": cannot be read: line 1: sort must be one of name, date, date-desc"},
    {"UnknownSetting", "title = \"x\"\nmedium_width = 800\n",
     ": cannot be read: line 2: no setting is called \"medium_width\""},
};

void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

class BadSettingsFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadSettingsFile, IsNamedAndNeverWrittenOver) {
  TempDir dir;
  WriteFile(dir / "lumetry.toml", GetParam().text);
  const auto read = ReadSettingsFile(dir.path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), dir / "lumetry.toml" + GetParam().error);

  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  saved.settings.sourceDirectory = dir.path();
  const Status written = WriteSettingsFile(saved);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), dir / "lumetry.toml" + GetParam().error);
  EXPECT_EQ(ReadFile(dir / "lumetry.toml"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(SettingsFile, BadSettingsFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, TextThatIsNotUtf8IsRefusedNotWrittenBroken) {
  TempDir dir;
  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  saved.settings.sourceDirectory = dir.path();
  saved.settings.title = "caf\xE9";  // Latin-1
  const Status written = WriteSettingsFile(saved);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(),
            dir / "lumetry.toml" +
                ": not saved: title holds text that is not UTF-8, which the file cannot keep");
  EXPECT_FALSE(PathExists(dir / "lumetry.toml"));
}

}  // namespace
}  // namespace lumetry
