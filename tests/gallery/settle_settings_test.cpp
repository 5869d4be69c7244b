// The settings a front end settles for a gallery: its settings file with what was given over it,
// or for a gallery without one, what was given with the widths its copies were made with.
#include "gallery/run/settle_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gallery/run/run.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::TempDir;
using testing::TestPhoto;
using testing::WriteFile;

#ifdef _WIN32
const std::string kOutside = "C:/elsewhere/d.jpg";
#else
const std::string kOutside = "/elsewhere/d.jpg";
#endif

SavedSettings StartIn(const std::string& folder) {
  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  saved.settings.sourceDirectory = folder;
  return saved;
}

TEST(SettleSettings, TheFileWithWhatWasGivenOverIt) {
  TempDir dir;
  SavedSettings file = StartIn(dir.path());
  file.settings.title = "Lake";
  file.settings.columns = 3;
  file.settings.rowsPerPageEnabled = true;
  file.settings.rowsPerPage = 7;
  file.rotations = {{dir / "a.jpg"}, {dir / "b.jpg"}};
  ASSERT_TRUE(WriteSettingsFile(file));

  SavedSettings given = StartIn(dir.path() + "//");  // as typed
  given.settings.title = "Not given";
  given.settings.columns = 9;
  given.settings.rowsPerPageEnabled = false;  // --rows-per-page 0
  given.settings.rowsPerPage = 1;
  given.rotations.left = {"sub/c.jpg", kOutside};
  const Setting& columns = SettingOf(&GallerySettings::columns);
  const Setting& rows = SettingOf(&GallerySettings::rowsPerPage);
  const Setting& left = SettingOf(&RotationLists::left);
  const auto settled = SettleSettings(dir.path(), given, {&left, &rows, &columns});
  ASSERT_TRUE(settled) << settled.error().Message();

  const GallerySettings& s = settled->saved.settings;
  EXPECT_EQ(s.sourceDirectory, dir.path() + "//");
  EXPECT_EQ(s.title, "Lake");
  EXPECT_EQ(s.columns, 9);
  // 0 turns the rows off and keeps the number of rows the file has.
  EXPECT_FALSE(s.rowsPerPageEnabled);
  EXPECT_EQ(s.rowsPerPage, 7);
  // One turn list given replaces both: the turns given are all the turns there are.
  EXPECT_EQ(settled->saved.rotations.left, (std::vector<std::string>{dir / "sub/c.jpg", kOutside}));
  EXPECT_TRUE(settled->saved.rotations.right.empty());
  EXPECT_TRUE(settled->fromFile);
  EXPECT_EQ(settled->widthsFromCopies, "");
  EXPECT_EQ(settled->overridden, (GivenSettings{&columns, &rows, &left}));  // the table's order
}

TEST(SettleSettings, AGalleryWithoutAFileKeepsItsCopiesWidths) {
  TempDir dir;
  for (const char* name : {"a.jpg", "b.jpg"}) {
    std::filesystem::copy_file(testing::NativePath(TestPhoto("FreshFlower.jpg")),
                               testing::NativePath(dir / name));
  }
  RunRequest made;
  made.settings = StartIn(dir.path()).settings;
  made.settings.mediumWidth = 800;
  made.settings.smallWidth = 150;
  RunObserver observer;
  ASSERT_EQ(ProcessGallery(made, observer).end, RunEnd::kPageWritten);
  ASSERT_FALSE(std::filesystem::exists(testing::NativePath(SettingsPath(dir.path()))));

  SavedSettings given = StartIn(dir.path());
  given.settings.columns = 4;  // the front end's own, not given over a file
  auto settled = SettleSettings(dir.path(), given, {});
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_FALSE(settled->fromFile);
  EXPECT_EQ(settled->saved.settings.mediumWidth, 800);
  EXPECT_EQ(settled->saved.settings.smallWidth, 150);
  EXPECT_EQ(settled->saved.settings.columns, 4);
  EXPECT_EQ(settled->widthsFromCopies, "medium 800, small 150");

  // A width given is the one the copies are to have: neither is taken from them.
  given.settings.mediumWidth = 640;
  settled = SettleSettings(dir.path(), given, {&SettingOf(&GallerySettings::mediumWidth)});
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->saved.settings.mediumWidth, 640);
  EXPECT_EQ(settled->saved.settings.smallWidth, 100);
  EXPECT_EQ(settled->widthsFromCopies, "");

  // Without the gallery's files, the settings are those given.
  settled = SettleSettings(dir.path(), given, {}, false);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->saved, given);
  EXPECT_EQ(settled->widthsFromCopies, "");
}

TEST(SettleSettings, AFileItCannotReadFailsUnlessLeftOut) {
  TempDir dir;
  WriteFile(dir / "lumetry.toml", "version = 9\n");
  const SavedSettings given = StartIn(dir.path());
  const auto settled = SettleSettings(dir.path(), given, {});
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().path, SettingsPath(dir.path()));
  EXPECT_NE(settled.error().cause.find("newer version of Lumetry"), std::string::npos);
  const auto leftOut = SettleSettings(dir.path(), given, {}, false);
  ASSERT_TRUE(leftOut);
  EXPECT_EQ(leftOut->saved, given);
}

// A new Responsive gallery gets the widths of today's screens where nobody chose them: on the
// command line, in its settings file or by its copies. Other templates keep the start values.
TEST(SettleSettings, ANewResponsiveGalleryGetsTodaysWidthsUnlessTheyWereChosen) {
  struct Case {
    const char* name;
    const char* templateName;
    const char* file;  // the settings file, or nullptr for none
    bool smallGiven;   // --small-width 100 given
    bool readFiles;
    int small;
    int medium;
  };
  const Case cases[] = {
      {"new", "Responsive", nullptr, false, true, kResponsiveSmallWidth, kResponsiveMediumWidth},
      {"without the files", "Responsive", nullptr, false, false, kResponsiveSmallWidth,
       kResponsiveMediumWidth},
      {"other template", "Simple", nullptr, false, true, 100, 500},
      {"small given", "Responsive", nullptr, true, true, 100, kResponsiveMediumWidth},
      {"file names them", "", "template = 'Responsive'\nsmall-width = 100\nmedium-width = 500\n",
       false, true, 100, 500},
      {"file names one", "Responsive", "medium-width = 500\n", false, true, kResponsiveSmallWidth,
       500},
      {"file chose the template", "Simple", "template = 'Responsive'\n", false, true,
       kResponsiveSmallWidth, kResponsiveMediumWidth},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.file) WriteFile(dir / "lumetry.toml", c.file);
    SavedSettings given = StartIn(dir.path());
    given.settings.templateName = c.templateName;
    GivenSettings which;
    if (c.file == nullptr || std::string(c.file).find("template") == std::string::npos) {
      which.push_back(&SettingOf(&GallerySettings::templateName));
    }
    if (c.smallGiven) which.push_back(&SettingOf(&GallerySettings::smallWidth));
    const auto settled = SettleSettings(dir.path(), given, which, c.readFiles);
    ASSERT_TRUE(settled) << c.name << ": " << settled.error().Message();
    EXPECT_EQ(settled->saved.settings.smallWidth, c.small) << c.name;
    EXPECT_EQ(settled->saved.settings.mediumWidth, c.medium) << c.name;
  }
}

}  // namespace
}  // namespace lumetry
