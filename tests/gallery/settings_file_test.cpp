// The gallery's settings file: every setting comes back as it was saved, a person's comments and
// layout survive a save, and a file we cannot read is named in a clear error and never written.
#include "gallery/settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  // Text toml++ would write between ''' or over lines, where TOML reads it otherwise.
  s.description = "\nline one\nline two\ttabbed ''' quoted ''' \r\nthird";
  s.cover = "\ncover.jpg";
  s.columns = 7;
  s.smallWidth = 150;
  s.mediumWidth = 800;
  s.qualityStep = 9;
  s.rowsPerPageEnabled = true;
  s.rowsPerPage = 12;
  s.keepProfile = true;
  s.excluded = {"b.jpg", "tab\there 'x'.jpg", "caf\xC3\xA9 \xE6\x97\xA5.jpg"};
  // Names and texts a key, a string or the page could trip on; an empty text says "none".
  s.photoTitles = {{"a \"quoted\" #1.jpg", "Dawn <b>over</b> the lake & \\ more"},
                   {"new\nline '''.jpg", "''' tricky\nline"},
                   {"[not a heading].jpg", "x = 'y'"}};
  s.photoCaptions = {{"a.jpg", ""}, {"b.jpg", "Line one\r\nline two\ttabbed"}};
  // Names a shell, TOML or a path could trip on; one photo outside the folder keeps its path.
#ifdef _WIN32
  // '\' separates names on Windows, and a full path names its drive.
  const std::string outside = "D:/elsewhere/outside.jpg", slashed = "/back/slash\nnewline.jpg";
#else
  const std::string outside = "/elsewhere/outside.jpg", slashed = "/back\\slash\nnewline.jpg";
#endif
  saved.rotations.left = {folder + "/a \"quoted\" #1.jpg",
                          folder + "/tab\there = 'x'.jpg",
                          folder + "/sub/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.jpg",
                          outside,
                          folder + "/sub//twice.jpg",
                          folder + "/new\nline '''.jpg"};
  saved.rotations.right = {folder + slashed, folder + "/ leading blank.jpg"};
  return saved;
}

TEST(SettingsFile, EverySettingComesBackAsSaved) {
  TempDir dir;
  const SavedSettings saved = EverySettingChanged(dir.path());
  ASSERT_TRUE(WriteSettingsFile(saved));
  auto read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, saved);
  // The same, edited into a file that had every start value.
  TempDir edited;
  SavedSettings start;
  start.settings = GallerySettings::StartValues();
  start.settings.sourceDirectory = edited.path();
  ASSERT_TRUE(WriteSettingsFile(start));
  const SavedSettings again = EverySettingChanged(edited.path());
  ASSERT_TRUE(WriteSettingsFile(again));
  read = ReadSettingsFile(edited.path());
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(**read, again);
  // Names inside the gallery are kept relative to it, so the folder can move.
  EXPECT_NE(ReadFile(dir / "lumetry.toml").find("\"sub/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.jpg\""),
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
      "slideshow-seconds = 4\n"
      "densities = [ 1, 2 ]\n"
      "formats = [ 'jpeg' ]\n"
      "base-url = ''\n"
      "rotate-left = []\n"
      "rotate-right = []\n"
      "exclude = []\n",
      ReadFile(dir / "lumetry.toml")));
  // The photos' texts, once there are any, under their headings at the end.
  saved.settings.photoCaptions = {{"a.jpg", "Over the lake"}};
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(ReadFile(dir / "lumetry.toml")
                  .ends_with("exclude = []\n\n[captions]\n\"a.jpg\" = 'Over the lake'\n"))
      << ReadFile(dir / "lumetry.toml");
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
      "]\n"
      "formats = ['webp', 'jpeg']\n";
  WriteFile(dir / "lumetry.toml", mine);
  auto read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  SavedSettings saved = **read;
  EXPECT_EQ(saved.settings.templateName, "Responsive");
  EXPECT_EQ(saved.settings.mediumWidth, 800);
  EXPECT_EQ(saved.rotations.left, std::vector<std::string>{dir / "a.jpg"});
  // The formats in an order of their own: the same setting as the order the program keeps.
  EXPECT_EQ(saved.settings.formats, (std::vector{CopyFormat::kJpeg, CopyFormat::kWebp}));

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
                "]\n"
                "formats = ['webp', 'jpeg']\n",
                ReadFile(dir / "lumetry.toml")));
  // A setting the file left out is added once it differs from where a gallery starts.
  saved.settings.columns = 4;
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(ReadFile(dir / "lumetry.toml").ends_with("'jpeg']\ncolumns = 4\n"));
}

// The tables of photo texts are edited photo by photo, as the settings are: what a person wrote
// around an entry stays, and settings added go before the first heading, where they are still
// the file's own and not the table's.
TEST(SettingsFile, PhotoTextsAreEditedPhotoByPhoto) {
  TempDir dir;
  const std::string mine =
      "title = 'Lake'\n"
      "# the photos\n"
      "\n"
      "[titles]  # by hand\n"
      "\"a.jpg\" = 'Dawn' # the first\n"
      "'b.jpg' = \"Noon\"\n"
      "\n"
      "[captions]\n"
      "\"a.jpg\" = '''Over\n"
      "the lake'''";
  WriteFile(dir / "lumetry.toml", mine);
  auto read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  SavedSettings saved = **read;
  EXPECT_EQ(saved.settings.photoTitles, (PhotoTextMap{{"a.jpg", "Dawn"}, {"b.jpg", "Noon"}}));
  EXPECT_EQ(saved.settings.photoCaptions, (PhotoTextMap{{"a.jpg", "Over\nthe lake"}}));
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(SameBytes(mine, ReadFile(dir / "lumetry.toml")));

  saved.settings.photoTitles["b.jpg"] = "Dusk";
  saved.settings.photoTitles["c.jpg"] = "Night";
  saved.settings.photoCaptions = {{"b.jpg", "Windy"}};
  saved.settings.columns = 4;
  saved.settings.excluded = {"d.jpg"};
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(
      SameBytes("title = 'Lake'\n"
                "columns = 4\n"
                "exclude = [ 'd.jpg' ]\n"
                "# the photos\n"
                "\n"
                "[titles]  # by hand\n"
                "\"a.jpg\" = 'Dawn' # the first\n"
                "'b.jpg' = 'Dusk'\n"
                "\"c.jpg\" = 'Night'\n"
                "\n"
                "[captions]\n"
                "\"b.jpg\" = 'Windy'\n",
                ReadFile(dir / "lumetry.toml")));
  EXPECT_EQ(ReadSettingsFile(dir.path()).value(), saved);

  // Written with dotted keys or inline, a table stays so.
  WriteFile(dir / "lumetry.toml",
            "captions = { 'a.jpg' = 'x' }\ntitles.\"a.jpg\" = 'Dawn'\nsort = 'date'\n");
  saved = ReadSettingsFile(dir.path()).value().value();
  saved.settings.photoCaptions["a.jpg"] = "y";
  saved.settings.photoTitles["b.jpg"] = "Noon";
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(SameBytes(
      "captions = { \"a.jpg\" = 'y' }\ntitles.\"a.jpg\" = 'Dawn'\ntitles.\"b.jpg\" = 'Noon'\n"
      "sort = 'date'\n",
      ReadFile(dir / "lumetry.toml")));
  EXPECT_EQ(ReadSettingsFile(dir.path()).value(), saved);
}

// An album's own file names only what is the album's own, and a file that is there keeps the
// rest as it was.
TEST(SettingsFile, AnAlbumFileHoldsWhatIsItsOwn) {
  TempDir dir;
  SavedSettings own;
  own.settings = GallerySettings::StartValues();
  own.settings.sourceDirectory = dir.path();
  own.settings.mediumWidth = 900;  // the tree's, not the album's
  ASSERT_TRUE(WriteAlbumSettingsFile(own));
  EXPECT_FALSE(std::filesystem::exists(dir / "lumetry.toml"));

  own.settings.title = "Paris";
  own.settings.excluded = {"x.jpg"};
  own.settings.photoTitles = {{"a.jpg", "Quai"}};
  own.rotations.left = {dir / "a.jpg"};
  ASSERT_TRUE(WriteAlbumSettingsFile(own));
  const std::string written = ReadFile(dir / "lumetry.toml");
  EXPECT_TRUE(written.starts_with("# The settings of this album")) << written;
  EXPECT_TRUE(
      written.ends_with("above it.\n"
                        "title = 'Paris'\n"
                        "rotate-left = [ 'a.jpg' ]\n"
                        "exclude = [ 'x.jpg' ]\n"
                        "\n[titles]\n\"a.jpg\" = 'Quai'\n"))
      << written;
  const SavedSettings back = ReadSettingsFile(dir.path()).value().value();
  EXPECT_EQ(back.settings.title, "Paris");
  EXPECT_EQ(back.settings.mediumWidth, kMediumWidthLimits.startValue);

  // A file an earlier run of the folder alone saved: its other settings stay.
  WriteFile(dir / "lumetry.toml", "medium-width = 800\ntitle = 'Old'\n");
  own.settings.photoTitles.clear();
  ASSERT_TRUE(WriteAlbumSettingsFile(own));
  EXPECT_TRUE(SameBytes(
      "medium-width = 800\ntitle = 'Paris'\nrotate-left = [ 'a.jpg' ]\nexclude = [ 'x.jpg' ]\n",
      ReadFile(dir / "lumetry.toml")));
  // One it cannot read is never written over.
  WriteFile(dir / "lumetry.toml", "medium-width = 5\n");
  EXPECT_FALSE(WriteAlbumSettingsFile(own));
  EXPECT_EQ(ReadFile(dir / "lumetry.toml"), "medium-width = 5\n");
}

struct BadFile {
  std::string name;
  std::string text;
  std::string error;  // after the file's path
};

// `before`, `open` `depth` times, `middle`, `close` as often, `after`: by default nested far
// deeper than toml++ can recurse on the stack.
std::string Nested(std::string_view before, std::string_view open, std::string_view middle,
                   std::string_view close, std::string_view after, int depth = 100'000) {
  std::string text(before);
  for (int i = 0; i < depth; ++i) text += open;
  text += middle;
  for (int i = 0; i < depth; ++i) text += close;
  return text + std::string(after);
}

const std::string kTooDeep =
    ": cannot be read: line 3: tables and lists nest more than 64 deep, which no setting needs";

const std::vector<BadFile> kBadFiles = {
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
    // A float is not a whole number, however large, and is never converted to one.
    {"HugeFloat", "columns = 1e99\n",
     ": cannot be read: line 1: columns must be a whole number from 1 to 99"},
    {"HugeNegativeFloat", "quality-step = -1e300\n",
     ": cannot be read: line 1: quality-step must be a whole number from 0 to 15"},
    {"NotANumber", "small-width = nan\n",
     ": cannot be read: line 1: small-width must be a whole number from 50 to 800"},
    {"Infinite", "rows-per-page = -inf\n",
     ": cannot be read: line 1: rows-per-page must be a whole number from 1 to 99"},
    {"WholeFloat", "medium-width = 800.0\n",
     ": cannot be read: line 1: medium-width must be a whole number from 200 to 2000"},
    {"FloatDensity", "densities = [1, 2e300]\n",
     ": cannot be read: line 1: densities must be a list of densities from 1 to 3, as [1, 2]"},
    {"FloatVersion", "version = 1e99\n",
     ": cannot be read: line 1: version must be a whole number from 1"},
    // Nested beyond any setting's need, in each way TOML nests, is refused before it is read.
    {"DeepInlineTables", Nested("title = 'x'\n\ncover = ", "{a = ", "1", "}", "\n"), kTooDeep},
    {"DeepLists", Nested("title = 'x'\n\nrotate-left = ", "[", "'a.jpg'", "]", "\n"), kTooDeep},
    {"DeepDottedKey", Nested("title = 'x'\n\n", "a.", "b = 1", "", "\n"), kTooDeep},
    {"DeepHeading", Nested("title = 'x'\n\n[", "a.", "b", "", "]\n"), kTooDeep},
    {"DeepListOfTables", Nested("title = 'x'\n\n[[", "a.", "b", "", "]]\n"), kTooDeep},
    // The address a gallery is published at goes into its pages' links: only an http(s) address
    // of a host, that cannot end an attribute.
    {"ScriptBaseUrl", "base-url = 'javascript:alert(1)//'\n",
     ": cannot be read: line 1: base-url must be an absolute address that starts with https:// "
     "or http://"},
    {"QuoteInBaseUrl", "base-url = 'https://example.org/\"onload=x'\n",
     ": cannot be read: line 1: base-url must not hold \" (percent-encode it)"},
    {"BlankInBaseUrl", "base-url = 'https://example.org/my photos/'\n",
     ": cannot be read: line 1: base-url must be written in printable ASCII, without blanks "
     "(percent-encode the rest)"},
    {"BaseUrlWithQuery", "base-url = 'https://example.org/?page=1'\n",
     ": cannot be read: line 1: base-url must not hold a query (?) or a fragment (#)"},
    {"BaseUrlWithoutHost", "base-url = 'https:///photos/'\n",
     ": cannot be read: line 1: base-url must name the host the gallery is published on "
     "(https://example.org/photos/)"},
    {"ExcludeNotAList", "exclude = 'a.jpg'\n",
     ": cannot be read: line 1: exclude must be a list of photo names in [ ]"},
    {"TitlesNotATable", "titles = ['a.jpg']\n",
     ": cannot be read: line 1: titles must be a table of photo names, each with its text in "
     "quotes"},
    {"CaptionNotText", "[captions]\n'a.jpg' = 3\n",
     ": cannot be read: line 1: captions must give each photo its text in quotes (\"a.jpg\" "
     "does not)"},
    // Nested too deep for a setting, but not too deep to read, is a setting of the wrong kind.
    {"NestedLists", "rotate-left = [[[['a.jpg']]]]\n",
     ": cannot be read: line 1: rotate-left must be a list of photo names in quotes"},
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as BadFile.
// Without it, failures would show the struct's raw bytes.
void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

class BadSettingsFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadSettingsFile, IsNamedAndNeverWrittenOver) {
  TempDir dir;
  WriteFile(dir / "lumetry.toml", GetParam().text);
  const auto read = ReadSettingsFile(dir.path());
  ASSERT_FALSE(read);
  // The slash binds tighter than the plus, so the path is joined first and the error text is then
  // appended to it.
  EXPECT_EQ(read.error().Message(), dir / "lumetry.toml" + GetParam().error);

  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  saved.settings.sourceDirectory = dir.path();
  // These settings are valid in themselves, so the refusal comes from the file already there, with
  // the same message a read gives.
  const Status written = WriteSettingsFile(saved);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), dir / "lumetry.toml" + GetParam().error);
  EXPECT_EQ(ReadFile(dir / "lumetry.toml"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(SettingsFile, BadSettingsFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return info.param.name; });

// What looks like nesting inside text and comments is none.
TEST(SettingsFile, BracketsInTextAndCommentsAreNotNesting) {
  const std::string deep = Nested("", "[{a.", "", "}]", "", 1000);
  const std::string texts[] = {
      "title = \"" + deep + "\"\n",
      "title = '" + deep + "'\n",
      "title = \"\"\"\n\\\"\"\"" + deep + "\"\"\"\n",  // an escaped quote ends nothing
      "title = '''\n''" + deep + "'''\n",
      "# " + deep + "\ntitle = \"x\" # " + deep + "\n",
      "rotate-left = [ # " + deep + "\n  '" + deep + "',\n]\n",
  };
  for (const std::string& text : texts) {
    TempDir dir;
    WriteFile(dir / "lumetry.toml", text);
    const auto read = ReadSettingsFile(dir.path());
    EXPECT_TRUE(read) << read.error().Message();
  }
}

// Windows editors may start a file with a byte order mark: a save keeps it, and every other byte
// but those of the values it changes.
TEST(SettingsFile, ASaveKeepsAByteOrderMark) {
  TempDir dir;
  const std::string mark = "\xEF\xBB\xBF";
  WriteFile(dir / "lumetry.toml", mark + "title = \"Lake\" # caf\xC3\xA9\r\ncolumns = 3\r\n");
  auto read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  SavedSettings saved = **read;
  EXPECT_EQ(saved.settings.title, "Lake");
  saved.settings.title = "Sea";
  saved.settings.columns = 4;
  ASSERT_TRUE(WriteSettingsFile(saved));
  EXPECT_TRUE(SameBytes(mark + "title = 'Sea' # caf\xC3\xA9\r\ncolumns = 4\r\n",
                        ReadFile(dir / "lumetry.toml")));
  read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(**read, saved);

  // A file that holds the mark alone is written anew after it.
  WriteFile(dir / "lumetry.toml", mark);
  ASSERT_TRUE(WriteSettingsFile(saved));
  const std::string written = ReadFile(dir / "lumetry.toml");
  EXPECT_TRUE(written.starts_with(mark + "# The settings of this gallery")) << written;
  EXPECT_EQ(ReadSettingsFile(dir.path()).value(), saved);
}

#ifndef _WIN32  // Wine, which runs the Windows tests, makes no links
// A settings file that is a link is read through it, but a save neither writes through it nor
// puts a file in its place.
TEST(SettingsFile, ALinkedFileIsNeverSavedTo) {
  TempDir dir, elsewhere;
  const std::string text = "title = \"Shared\"\n";
  WriteFile(elsewhere / "shared.toml", text);
  std::filesystem::create_symlink(elsewhere / "shared.toml", dir / "lumetry.toml");
  auto read = ReadSettingsFile(dir.path());
  ASSERT_TRUE(read) << read.error().Message();
  SavedSettings saved = **read;
  EXPECT_EQ(saved.settings.title, "Shared");
  EXPECT_TRUE(WriteSettingsFile(saved));  // the file says that already: nothing to write

  saved.settings.title = "Mine";
  const Status written = WriteSettingsFile(saved);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(),
            dir / "lumetry.toml" +
                ": not saved: it is a link, and the settings are written neither through it nor "
                "over it");
  EXPECT_EQ(std::filesystem::read_symlink(dir / "lumetry.toml").string(),
            elsewhere / "shared.toml");
  EXPECT_EQ(ReadFile(elsewhere / "shared.toml"), text);
  EXPECT_EQ(testing::SortedEntries(elsewhere.path()), std::vector<std::string>{"shared.toml"});
  EXPECT_EQ(testing::SortedEntries(dir.path()), std::vector<std::string>{"lumetry.toml"});
}
#endif

TEST(SettingsFile, TextThatIsNotUtf8IsRefusedNotWrittenBroken) {
  TempDir dir;
  SavedSettings saved;
  saved.settings = GallerySettings::StartValues();
  saved.settings.sourceDirectory = dir.path();
  // In UTF-8 the byte E9 opens a three-byte character, and here the string ends right after it.
  saved.settings.title = "caf\xE9";  // Latin-1
  const Status written = WriteSettingsFile(saved);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(),
            dir / "lumetry.toml" +
                ": not saved: title holds text that is not UTF-8, which the file cannot keep");
  // The folder began empty, so a file here, even an empty or partial one, could only have come
  // from the refused save.
  EXPECT_FALSE(PathExists(dir / "lumetry.toml"));
}

}  // namespace
}  // namespace lumetry
