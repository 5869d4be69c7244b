// A gallery of photos that carry titles, captions and dates: where the pages show them, how a
// caption that is markup stays text, the sidecars beside the photos, the order by date, and
// what the report says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gallery/run/run.h"
#include "gallery/store/own_files.h"
#include "gallery/store/photo_texts.h"
#include "support/tagged_photo.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CornerPhoto;
using testing::ReadFile;
using testing::TaggedPhoto;
using testing::Tags;
using testing::TempDir;
using testing::WriteFile;

void WriteTagged(const std::string& path, const Tags& tags) {
  const auto bytes = TaggedPhoto(CornerPhoto(64, 48), tags);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

RunResult RunGallery(const std::string& folder, const char* templateName,
                     PhotoOrder order = PhotoOrder::kName) {
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = folder;
  request.settings.templateName = templateName;
  request.settings.order = order;
  RunObserver quiet;
  return ProcessGallery(request, quiet);
}

// The names of the photos in the order the page shows them.
std::vector<std::string> ShownOrder(const std::string& page) {
  std::vector<std::string> names;
  for (auto at = page.find("small/"); at != std::string::npos; at = page.find("small/", at + 1)) {
    const auto end = page.find('"', at);
    names.push_back(page.substr(at + 6, end - at - 6));
  }
  return names;
}

constexpr const char* kHostile = "<img src=x onerror=alert(1)> \"quoted\" & 'single' </script>";

// LightBox2 gives its viewer the caption in an attribute that it puts in as markup: escaped
// twice, it arrives as text. A photo without a caption has no attribute, as before.
TEST(PhotoTextsRun, LightBox2CaptionIsEscapedTwiceAndOnlyWhereThereIsOne) {
  TempDir dir;
  WriteTagged(dir / "a.jpg", {{{"Exif.Image.ImageDescription", kHostile}}});
  WriteTagged(dir / "b.jpg", {{{"Xmp.dc.title", "lang=x-default Caf\u00e9"},
                               {"Xmp.dc.description", "lang=x-default At noon"}}});
  WriteTagged(dir / "c.jpg", {});
  const RunResult result = RunGallery(dir.path(), "LightBox2");
  ASSERT_TRUE(result.pageWritten()) << result.report;
  const std::string page = ReadFile(dir / "index.html");
  EXPECT_NE(page.find("<a href=\"medium/a.jpg\" rel=\"lightbox[collection]\" data-title=\""
                      "&amp;lt;img src=x onerror=alert(1)&amp;gt; &amp;quot;quoted&amp;quot; "
                      "&amp;amp; &amp;#39;single&amp;#39; &amp;lt;/script&amp;gt;\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("data-title=\"Caf&amp;#233; &amp;#8212; At noon\""), std::string::npos);
  EXPECT_NE(page.find("<a href=\"medium/c.jpg\" rel=\"lightbox[collection]\"><IMG"),
            std::string::npos);
  EXPECT_NE(result.report.find("Captions: 2 photos have a title or caption\r\n"),
            std::string::npos);
  EXPECT_EQ(result.captioned, (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(result.captionSources,
            (std::vector<std::string>{"caption from EXIF ImageDescription",
                                      "title from XMP dc:title; caption from XMP dc:description"}));
}

// Responsive: the title (else the caption) is the alt text, and all of it goes to the viewer
// in attributes escaped once, as the viewer puts them in as text.
TEST(PhotoTextsRun, ResponsiveGivesAltTextAndTheViewerItsTexts) {
  TempDir dir;
  WriteTagged(dir / "a.jpg", {{{"Exif.Image.ImageDescription", kHostile}}});
  WriteTagged(dir / "b.jpg", {{{"Iptc.Application2.Headline", "Harbour"},
                               {"Iptc.Application2.Caption", "Boats at dusk"}}});
  ASSERT_TRUE(RunGallery(dir.path(), "Responsive").pageWritten());
  const std::string page = ReadFile(dir / "index.html");
  const std::string hostile =
      "&lt;img src=x onerror=alert(1)&gt; &quot;quoted&quot; &amp; &#39;single&#39; "
      "&lt;/script&gt;";
  EXPECT_NE(page.find("data-caption=\"" + hostile + "\"><picture><img src=\"small/a.jpg\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("alt=\"" + hostile + "\""), std::string::npos);
  EXPECT_NE(page.find("data-title=\"Harbour\" data-caption=\"Boats at dusk\"><picture><img "
                      "src=\"small/b.jpg\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("alt=\"Harbour\""), std::string::npos);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
}

// A sidecar comes before what the photo holds: photo.txt (title, then caption), then
// photo.xmp or photo.jpg.xmp.
TEST(PhotoTextsRun, SidecarsComeFirst) {
  TempDir dir;
  WriteTagged(dir / "a.jpg", {{{"Exif.Image.ImageDescription", "embedded"}}});
  WriteFile(dir / "a.txt", "From the text file\nits caption,\non two lines\n");
  WriteTagged(dir / "b.jpg", {{{"Exif.Image.ImageDescription", "embedded"}}});
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
      "xml:lang=\"x-default\">From XMP</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>";
  WriteFile(dir / "b.jpg.xmp", xmp);
  WriteTagged(dir / "c.jpg", {});
  WriteFile(dir / "c.xmp", xmp);
  const RunResult result = RunGallery(dir.path(), "LightBox2");
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_EQ(result.captionSources,
            (std::vector<std::string>{"title from sidecar a.txt; caption from sidecar a.txt",
                                      "title from sidecar b.jpg.xmp; caption from EXIF "
                                      "ImageDescription",
                                      "title from sidecar c.xmp"}));
  EXPECT_NE(ReadFile(dir / "index.html")
                .find("data-title=\"From the text file &amp;#8212; its caption, on two lines\""),
            std::string::npos);
}

// By date: the time taken with its sub-seconds and offset, two cameras on different clocks; a
// photo without a date by its file's time; ties by name. Newest first reverses it.
TEST(PhotoTextsRun, SortsByTheTimeTaken) {
  TempDir dir;
  auto at = [](const char* when, const char* sub, const char* offset) {
    Tags tags{{{"Exif.Photo.DateTimeOriginal", when}}, ""};
    if (*sub) tags.entries.emplace_back("Exif.Photo.SubSecTimeOriginal", sub);
    if (*offset) tags.entries.emplace_back("Exif.Photo.OffsetTimeOriginal", offset);
    return tags;
  };
  // Paris and New York, the same afternoon: 14:00 in Paris is 08:00 in New York.
  WriteTagged(dir / "paris-1.jpg", at("2024:06:01 14:00:00", "50", "+02:00"));
  WriteTagged(dir / "paris-2.jpg", at("2024:06:01 14:00:00", "05", "+02:00"));
  WriteTagged(dir / "ny-1.jpg", at("2024:06:01 07:59:59", "", "-04:00"));
  WriteTagged(dir / "ny-2.jpg", at("2024:06:01 08:00:00", "20", "-04:00"));
  WriteTagged(dir / "same-b.jpg", at("2024:06:01 08:00:00", "20", "-04:00"));
  WriteTagged(dir / "undated.jpg", {});
  testing::SetModified(dir / "undated.jpg", 1'000'000'000);  // 2001, before them all
  ASSERT_TRUE(RunGallery(dir.path(), "Simple", PhotoOrder::kDate).pageWritten());
  const std::vector<std::string> oldestFirst = {"undated.jpg", "ny-1.jpg",   "paris-2.jpg",
                                                "ny-2.jpg",    "same-b.jpg", "paris-1.jpg"};
  EXPECT_EQ(ShownOrder(ReadFile(dir / "index.html")), oldestFirst);
  ASSERT_TRUE(RunGallery(dir.path(), "Simple", PhotoOrder::kDateNewestFirst).pageWritten());
  EXPECT_EQ(ShownOrder(ReadFile(dir / "index.html")),
            (std::vector<std::string>{"paris-1.jpg", "ny-2.jpg", "same-b.jpg", "paris-2.jpg",
                                      "ny-1.jpg", "undated.jpg"}));
  ASSERT_TRUE(RunGallery(dir.path(), "Simple").pageWritten());
  EXPECT_EQ(ShownOrder(ReadFile(dir / "index.html")),
            (std::vector<std::string>{"ny-1.jpg", "ny-2.jpg", "paris-1.jpg", "paris-2.jpg",
                                      "same-b.jpg", "undated.jpg"}));
}

// A page that links each original tells how many of them hold a position, as publishing the
// page publishes them.
TEST(PhotoTextsRun, ReportNamesOriginalsThatHoldAPosition) {
  TempDir dir;
  const Tags placed{{{"Exif.GPSInfo.GPSLatitude", "48/1 51/1 24/1"},
                     {"Exif.GPSInfo.GPSLongitude", "2/1 21/1 3/1"}},
                    ""};
  WriteTagged(dir / "a.jpg", placed);
  WriteTagged(dir / "b.jpg", placed);
  WriteTagged(dir / "c.jpg", {});
  const std::string line = "2 photos link their originals, which hold a GPS position\r\n";
  EXPECT_NE(RunGallery(dir.path(), "LightBox2").report.find(line), std::string::npos);
  EXPECT_EQ(RunGallery(dir.path(), "LightBox2Simple").report.find("GPS"), std::string::npos);
  EXPECT_EQ(RunGallery(dir.path(), "Responsive").report.find("GPS"), std::string::npos);
}

}  // namespace
}  // namespace lumetry

namespace lumetry {
namespace {

// What each photo said is kept by its stamp: a later run takes it from there for a photo that did
// not change, and reads again one that did.
TEST(PhotoTextsRun, ALaterRunReadsAgainOnlyThePhotosThatChanged) {
  TempDir dir;
  WriteTagged(dir / "a.jpg", {{{"Exif.Image.ImageDescription", "first a"}}});
  WriteTagged(dir / "b.jpg", {{{"Exif.Image.ImageDescription", "first b"}}});
  ASSERT_TRUE(RunGallery(dir.path(), "LightBox2").pageWritten());
  std::string kept = ReadFile(dir / ".lumetry-texts.tsv");
  ASSERT_NE(kept.find("\tfirst a\tEXIF ImageDescription\t"), std::string::npos) << kept;
  // Told otherwise for a photo that did not change, the run believes what it kept.
  kept.replace(kept.find("first a"), 7, "kept a%09x");
  WriteFile(dir / ".lumetry-texts.tsv", kept);
  WriteTagged(dir / "b.jpg", {{{"Exif.Image.ImageDescription", "second b, longer"}}});
  ASSERT_TRUE(RunGallery(dir.path(), "LightBox2").pageWritten());
  const std::string page = ReadFile(dir / "index.html");
  EXPECT_NE(page.find("data-title=\"kept a x\""), std::string::npos) << page;
  EXPECT_NE(page.find("data-title=\"second b, longer\""), std::string::npos);
  // A file that is not ours is no help, and is replaced.
  WriteFile(dir / ".lumetry-texts.tsv", "something else\n");
  ASSERT_TRUE(RunGallery(dir.path(), "LightBox2").pageWritten());
  EXPECT_NE(ReadFile(dir / "index.html").find("data-title=\"first a\""), std::string::npos);
}

// What is kept of a photo is what the photo itself says, never what its sidecar put in its
// place: once the sidecar is gone, the photo's own texts are shown again.
TEST(PhotoTextsRun, WhatIsKeptIsThePhotosOwnAndNotItsSidecars) {
  TempDir dir;
  WriteTagged(dir / "a.jpg", {{{"Exif.Image.ImageDescription", "embedded"}}});
  WriteFile(dir / "a.txt", "From the sidecar\nits caption\n");
  ASSERT_TRUE(RunGallery(dir.path(), "LightBox2").pageWritten());
  EXPECT_NE(ReadFile(dir / "index.html").find("data-title=\"From the sidecar"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / ".lumetry-texts.tsv").find("sidecar"), std::string::npos);
  fs::remove(testing::NativePath(dir / "a.txt"));
  ASSERT_TRUE(RunGallery(dir.path(), "LightBox2").pageWritten());
  const std::string page = ReadFile(dir / "index.html");
  EXPECT_NE(page.find("data-title=\"embedded\""), std::string::npos) << page;
  EXPECT_EQ(page.find("From the sidecar"), std::string::npos) << page;
}

}  // namespace
}  // namespace lumetry

namespace lumetry {
namespace {

// The title and caption of each of `names` in `folder`, as a page gets them.
std::vector<std::pair<std::string, std::string>> TextsIn(const TempDir& dir,
                                                         const std::vector<std::string>& names,
                                                         const std::string& textsFolder = "") {
  std::vector<std::pair<std::string, std::string>> out;
  for (const PhotoTexts& t : GatherPhotoTexts(dir.path(), names, {}, 1, false, textsFolder)) {
    out.emplace_back(t.text.title ? t.text.title->text : "",
                     t.text.caption ? t.text.caption->text : "");
  }
  return out;
}

// A text sidecar saved as UTF-16 with its byte-order mark, in either byte order, or as UTF-8 with
// one, reads as the text it holds; a lone surrogate becomes U+FFFD.
TEST(PhotoTextsRun, TextSidecarsInUtf16AndWithAByteOrderMark) {
  TempDir dir;
  auto utf16 = [](std::u16string_view text, bool little) {
    std::string bytes = little ? "\xff\xfe" : "\xfe\xff";
    for (const char16_t unit : text) {
      const char low = static_cast<char>(unit & 0xff), high = static_cast<char>(unit >> 8);
      bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
  };
  const std::vector<std::string> names = {"le.jpg", "be.jpg", "bom.jpg", "lone.jpg"};
  for (const std::string& name : names) WriteTagged(dir / name, {});
  WriteFile(dir / "le.txt", utf16(u"Titel \u00e9t\u00e9\r\nAm See \U0001F305\r\n", true));
  WriteFile(dir / "be.txt", utf16(u"Title\nCaption", false));
  WriteFile(dir / "bom.txt",
            "\xef\xbb\xbf"
            "Caf\xc3\xa9\nAt noon");
  WriteFile(dir / "lone.txt", utf16(u"A\xd800"
                                    u"B",
                                    true));
  EXPECT_EQ(TextsIn(dir, names), (std::vector<std::pair<std::string, std::string>>{
                                     {"Titel \u00e9t\u00e9", "Am See \U0001F305"},
                                     {"Title", "Caption"},
                                     {"Caf\u00e9", "At noon"},
                                     {"A\uFFFDB", ""}}));
}

// A line of the kept texts that holds what the reader would not give is a damaged line, and its
// photo is read again: a number beyond 64 bits, a text that is not UTF-8, or one the reader
// no longer takes for a text, as a program's stamp kept by an earlier version.
TEST(PhotoTextsRun, AKeptLineTheReaderWouldNotGiveIsReadAgain) {
  TempDir dir;
  WriteTagged(dir / "a.jpg", {{{"Exif.Image.ImageDescription", "from the photo"},
                               {"Exif.Photo.DateTimeOriginal", "2024:06:01 12:00:00"}}});
  WriteTagged(dir / "b.jpg", {{{"Exif.Image.ImageDescription", "b from the photo"}}});
  const std::vector<std::string> names = {"a.jpg", "b.jpg"};
  ASSERT_EQ(TextsIn(dir, names, dir.path())[0].second, "from the photo");
  const std::string path = dir / std::string(kPhotoTextsName);
  const std::string kept = ReadFile(path);
  const std::vector<std::pair<std::string, std::string>> damages = {
      {"\t1717243200\t", "\t9223372036854775808\t"},
      {"\t1717243200\t", "\t-99999999999999999999\t"},
      {"\t1717243200\t", "\t1717243200x\t"},
      {"\na.jpg\t", "\na.jpg\t99999999999999999999"},  // the size
      {"from the photo", "Optimized by JPEGmini 3.14.2.84235 0x6fc9a3f7"},
      {"from the photo", "caf\xe9"},
      {"from the photo", " untrimmed"},
  };
  for (const auto& [was, now] : damages) {
    SCOPED_TRACE(now);
    std::string damaged = "\n" + kept;
    ASSERT_NE(damaged.find(was), std::string::npos) << damaged;
    damaged.replace(damaged.find(was), was.size(), now);
    damaged.replace(damaged.find("b from the photo"), 16, "b kept");
    WriteFile(path, damaged.substr(1));
    EXPECT_EQ(TextsIn(dir, names, dir.path()), (std::vector<std::pair<std::string, std::string>>{
                                                   {"", "from the photo"}, {"", "b kept"}}));
  }
}

// A tile of a tree's page tells the days its album's photos were taken, with those of the
// albums inside it, by the camera's clock; an album of no dated photo tells none.
TEST(PhotoTextsRun, AnAlbumTileTellsTheDaysItsPhotosWereTaken) {
  TempDir dir;
  auto taken = [](const char* when) { return Tags{{{"Exif.Photo.DateTimeOriginal", when}}, ""}; };
  for (const char* album : {"Trip/Day two", "Undated"})
    std::filesystem::create_directories(dir / album);
  WriteTagged(dir / "top.jpg", taken("2020:01:01 10:00:00"));
  WriteTagged(dir / "Trip/a.jpg", taken("2024:06:03 23:30:00"));
  WriteTagged(dir / "Trip/Day two/b.jpg", taken("2024:06:14 08:00:00"));
  WriteTagged(dir / "Trip/Day two/c.jpg", taken("2024:06:01 00:10:00"));
  WriteTagged(dir / "Undated/d.jpg", {});
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  request.settings.templateName = "Responsive";
  request.settings.recursive = true;
  RunObserver quiet;
  ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
  const std::string top = ReadFile(dir / "index.html");
  EXPECT_NE(top.find("<span class=\"about\">3 photos \u00b7 <time datetime=\"2024-06-01\">"
                     "2024-06-01</time> \u2013 <time datetime=\"2024-06-14\">2024-06-14</time>"
                     "</span>"),
            std::string::npos)
      << top;
  EXPECT_NE(top.find("<span class=\"about\">1 photo</span>"), std::string::npos) << top;
  EXPECT_NE(ReadFile(dir / "Trip/index.html")
                .find("<span class=\"about\">2 photos \u00b7 <time datetime=\"2024-06-01\">"
                      "2024-06-01</time> \u2013 <time datetime=\"2024-06-14\">"),
            std::string::npos);
}

}  // namespace
}  // namespace lumetry
