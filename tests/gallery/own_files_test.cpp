// The files a gallery keeps for itself, in the line format of base/line_codec.h: the record of
// copies with each copy's size, by which a run over an unchanged gallery writes its pages without
// opening a copy; the texts kept between runs; and a site's album list, whose earlier form is
// still read.
#include "gallery/store/own_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gallery/run/run.h"
#include "gallery/store/album_list.h"
#include "gallery/store/copy_record.h"
#include "imaging/image.h"
#include "support/tagged_photo.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CornerPhoto;
using testing::ReadFile;
using testing::SameBytes;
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

// Every entry of the record of `folder` for the copies there of `names`.
std::vector<CopyEntry> RecordedCopies(const std::string& folder,
                                      const std::vector<std::string>& names) {
  const LoadedRecord loaded = ReadCopyRecord(folder);
  EXPECT_FALSE(loaded.problem) << loaded.problem->Message();
  std::vector<CopyEntry> entries;
  for (const std::string& name : names) {
    for (const CopyKind kind : loaded.record.KindsOf(name)) {
      const auto stamp = StampOf(CopyPath(folder, kind, name));
      const CopyEntry* entry = stamp ? loaded.record.Find(kind, name, *stamp) : nullptr;
      EXPECT_TRUE(entry) << CopyName(kind, name);
      if (entry) entries.push_back(*entry);
    }
  }
  return entries;
}

// A line of each version in one record, of the version before or of this one (a run whose
// rewrite of an old record failed appends its own lines to it): the copy's size where the line
// gives it, none where it does not, as in a line of an earlier version.
TEST(CopyRecord, EachCopyKeepsItsSizeAndLinesOfEveryVersionAreRead) {
  TempDir dir;
  const std::string start = "\t1234\t5678\t00112233445566778899aabbccddeeff\t";
  const std::string hash = "\tffeeddccbbaa99887766554433221100\tplaced";
  const std::string lines = "medium\ta.jpg" + start +
                            "500\t95\tnone\t1\tmaker\t42\t43\tsrgb\te4d85545\n" + "small\ta.jpg" +
                            start + "100\t95\tnone\t1\tmaker\t7\t8\tsrgb" + hash + "\t1af600f5\n" +
                            "medium@2x\ta.jpg" + start + "1000\t95\tnone\t1\tmaker\t90\t91\tsrgb" +
                            hash + "\t640\t480\t7fe0a78f\n" + "small@2x\ta.jpg" + start +
                            "200\t95\tnone\t1\tmaker\t20\t21\tsrgb" + hash + "\t\t\t734d7fe2\n";
  struct Case {
    CopyKind kind;
    FileStamp copy;
    int width, height;
  };
  LoadedRecord loaded;
  for (const char* first :
       {"lumetry-copies\t2\t4\t74b35ef3\n", "lumetry-copies\t3\t4\t706218d6\n"}) {
    WriteFile(dir / std::string(kCopyRecordName), first + lines);
    loaded = ReadCopyRecord(dir.path());
    ASSERT_FALSE(loaded.problem) << loaded.problem->Message();
    for (const Case& c :
         {Case{CopyKind::kMedium, {42, 43}, 0, 0}, Case{CopyKind::kSmall, {7, 8}, 0, 0},
          Case{{false, 2, CopyFormat::kJpeg}, {90, 91}, 640, 480},
          Case{{true, 2, CopyFormat::kJpeg}, {20, 21}, 0, 0}}) {
      const CopyEntry* entry = loaded.record.Find(c.kind, "a.jpg", c.copy);
      ASSERT_TRUE(entry) << CopyFolder(c.kind);
      EXPECT_EQ(std::pair(entry->pixelWidth, entry->pixelHeight), std::pair(c.width, c.height))
          << CopyFolder(c.kind);
    }
  }

  // Written again, each line says what it knew.
  std::vector<CopyEntry> entries;
  for (const Case& c :
       {Case{CopyKind::kMedium, {42, 43}, 500, 375}, Case{CopyKind::kSmall, {7, 8}, 0, 0}}) {
    CopyEntry entry = *loaded.record.Find(c.kind, "a.jpg", c.copy);
    entry.pixelWidth = c.width;
    entry.pixelHeight = c.height;
    entries.push_back(entry);
  }
  ASSERT_TRUE(WriteCopyRecord(dir.path(), RecordText(entries)));
  const LoadedRecord again = ReadCopyRecord(dir.path());
  ASSERT_FALSE(again.problem) << again.problem->Message();
  EXPECT_EQ(again.record.Find(CopyKind::kMedium, "a.jpg", {42, 43})->pixelWidth, 500);
  EXPECT_EQ(again.record.Find(CopyKind::kMedium, "a.jpg", {42, 43})->pixelHeight, 375);
  EXPECT_EQ(again.record.Find(CopyKind::kSmall, "a.jpg", {7, 8})->pixelWidth, 0);
  EXPECT_EQ(again.textHash, RecordTextHash(entries));
}

// Sizes are two numbers above 0, or nothing: a line with anything else is damaged.
TEST(CopyRecord, ALineWithoutAWholeSizeIsDamaged) {
  const std::string line =
      "medium\ta.jpg\t1234\t5678\t00112233445566778899aabbccddeeff\t500\t95\tnone\t1\tmaker\t42"
      "\t43\tsrgb\t\tplaced\t";
  for (const auto& [sizes, check] :
       {std::pair("640\t", "72a76ae8"), std::pair("0\t480", "8f97c433"),
        std::pair("640\tx", "85f1383b")}) {
    TempDir dir;
    WriteFile(dir / std::string(kCopyRecordName),
              "lumetry-copies\t3\t1\t35627490\n" + line + sizes + "\t" + check + "\n");
    const LoadedRecord loaded = ReadCopyRecord(dir.path());
    ASSERT_TRUE(loaded.problem) << sizes;
    EXPECT_EQ(loaded.problem->cause, "the record of copies is damaged (line 2)");
  }
}

// A Responsive gallery of photos in two densities, as the page offers them.
class SizedGallery : public ::testing::Test {
 protected:
  SizedGallery() {
    WritePhoto(dir / "a.jpg", 1600, 1200);
    WritePhoto(dir / "b.jpg", 900, 1200);
  }

  TempDir dir;
  RunRequest request = RequestFor(dir.path(), "Responsive");
  const std::vector<std::string> names = {"a.jpg", "b.jpg"};
};

// The record says each copy's size, as its header does; a run over the unchanged gallery takes
// the sizes from there and opens no copy: a copy swapped for a picture of another size, which
// the record takes for its own, does not change the page.
TEST_F(SizedGallery, AnUnchangedGalleryTakesItsCopiesSizesFromTheRecord) {
  ASSERT_TRUE(RunGallery(request).pageWritten());
  std::vector<CopyEntry> entries = RecordedCopies(dir.path(), names);
  ASSERT_EQ(entries.size(), 8u);  // medium, small, medium@2x, small@2x of each
  for (const CopyEntry& entry : entries) {
    const auto header = imaging::ReadJpegSize(CopyPath(dir.path(), entry.kind, entry.name));
    ASSERT_TRUE(header);
    EXPECT_EQ(std::pair(entry.pixelWidth, entry.pixelHeight), *header)
        << CopyName(entry.kind, entry.name);
  }
  const std::string page = ReadFile(dir / "index.html");

  const std::string medium = CopyPath(dir.path(), CopyKind::kMedium, "a.jpg");
  WriteFile(medium, ReadFile(CopyPath(dir.path(), CopyKind::kSmall, "a.jpg")));
  for (CopyEntry& entry : entries) {
    if (entry.kind == CopyKind::kMedium && entry.name == "a.jpg") entry.copy = *StampOf(medium);
  }
  ASSERT_TRUE(WriteCopyRecord(dir.path(), RecordText(entries)));
  ASSERT_TRUE(RunGallery(request).pageWritten());
  EXPECT_TRUE(SameBytes(page, ReadFile(dir / "index.html")));
}

// A record that does not know its copies' sizes, as one an earlier version wrote: the page reads
// them from the copies, as it did, and the record learns those the page gives for the next run.
TEST_F(SizedGallery, SizesTheRecordDidNotKnowAreReadOnceAndKept) {
  ASSERT_TRUE(RunGallery(request).pageWritten());
  const std::string record = dir / std::string(kCopyRecordName);
  const std::string page = ReadFile(dir / "index.html");
  const std::vector<CopyEntry> known = RecordedCopies(dir.path(), names);
  std::vector<CopyEntry> entries = known;
  for (CopyEntry& entry : entries) entry.pixelWidth = entry.pixelHeight = 0;
  ASSERT_TRUE(WriteCopyRecord(dir.path(), RecordText(entries)));

  const RunResult result = RunGallery(request);
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_EQ(result.processed, 0);
  EXPECT_TRUE(SameBytes(page, ReadFile(dir / "index.html")));
  const std::vector<CopyEntry> learned = RecordedCopies(dir.path(), names);
  ASSERT_EQ(learned.size(), known.size());
  for (std::size_t i = 0; i < known.size(); ++i) {
    // The page gives the sizes of the medium copies and of the small one at density 1.
    if (known[i].kind.small && known[i].kind.density > 1) continue;
    EXPECT_EQ(std::pair(learned[i].pixelWidth, learned[i].pixelHeight),
              std::pair(known[i].pixelWidth, known[i].pixelHeight))
        << CopyName(known[i].kind, known[i].name);
  }

  // A LightBox2 page gives no sizes, and reads none for the record.
  for (CopyEntry& entry : entries) entry.pixelWidth = entry.pixelHeight = 0;
  const std::string unsized = RecordText(entries);
  ASSERT_TRUE(WriteCopyRecord(dir.path(), unsized));
  request.settings.templateName = "LightBox2";
  ASSERT_TRUE(RunGallery(request).pageWritten());
  EXPECT_TRUE(SameBytes(unsized, ReadFile(record)));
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
