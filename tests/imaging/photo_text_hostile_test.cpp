// Metadata built to make its reader hang, loop or end the program: files that look like video
// containers, and XMP packets and IPTC blocks whose cost to Exiv2 grows with the square of their
// size. Each must give its answer at once; a hang is caught by this test's own timeout
// (tests/CMakeLists.txt), far below the one for a run.
#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/metadata/photo_text.h"
#include "support/corner_photo.h"
#include "support/hostile_files.h"
#include "support/hostile_metadata.h"
#include "support/tagged_photo.h"

namespace lumetry::imaging {
namespace {

void ExpectNothing(const PhotoText& text) {
  EXPECT_FALSE(text.title);
  EXPECT_FALSE(text.caption);
  EXPECT_FALSE(text.taken);
  EXPECT_TRUE(text.exposure.empty());
  EXPECT_FALSE(text.hasPosition);
}

// None is a format the decoders know, so none is read for metadata either, whatever Exiv2
// would take it for; nor is a Panasonic raw's preview that looks like one, which Exiv2 would
// open as whatever it guesses.
TEST(PhotoTextHostile, FilesThatLookLikeVideoGiveNothing) {
  const std::vector<std::uint8_t> quickTime = testing::EndlessQuickTime();
  std::vector<std::uint8_t> rw2 = testing::Tiff(
      {{0x2e, 7, std::vector<std::uint8_t>(quickTime.begin(), quickTime.end())}}, false);
  rw2[2] = 0x55;  // "IIU\0"
  for (const auto& [label, bytes] :
       {std::pair("QuickTime", quickTime), std::pair("Matroska", testing::BrokenMatroska()),
        std::pair("AVI", testing::LoopingAvi()),
        std::pair("Panasonic raw, its preview QuickTime", rw2)}) {
    SCOPED_TRACE(label);
    ExpectNothing(ReadPhotoText(bytes));
  }
}

// A read that is asked to stop gives nothing, as a decode does, rather than what it had got to.
TEST(PhotoTextHostile, AStoppedReadGivesNothing) {
  const auto tagged = testing::TaggedPhoto(
      testing::CornerPhoto(32, 24),
      {{{"Exif.Image.ImageDescription", "Sunset"}, {"Xmp.dc.title", "lang=x-default Lake"}}});
  ASSERT_TRUE(ReadPhotoText(tagged).caption);
  std::stop_source stop;
  stop.request_stop();
  ExpectNothing(ReadPhotoText(tagged, stop.get_token()));
}

// The XMP toolkit checks each property it adds against all before it in its schema or struct,
// and each schema against all schemas. Read whole, each of these packets would cost it from
// seconds to minutes; the reader hands it only the title and description, and finds them.
TEST(PhotoTextHostile, HugeXmpPacketsAreReadInOnePass) {
  const std::string head =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
  const std::string dc = " xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:a='http://a/'";
  const std::string title =
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li "
      "xml:lang='x-default'>Found</rdf:li>"
      "</rdf:Alt></dc:title></rdf:Description>";
  const std::string tail = "</rdf:RDF></x:xmpmeta>";
  auto many = [](int count, auto one) {
    std::string out;
    for (int i = 0; i < count; ++i) out += one(std::to_string(i));
    return out;
  };
  struct Case {
    const char* label;
    std::string packet;
  };
  const std::vector<Case> cases = {
      {"260,000 attributes of one node",
       head + "<rdf:Description" + dc +
           many(260'000, [](const std::string& i) { return " a:b" + i + "=''"; }) + ">" +
           "<dc:title>Found</dc:title></rdf:Description>" + tail},
      {"50,000 properties of one schema",
       head + "<rdf:Description" + dc + ">" +
           many(50'000, [](const std::string& i) { return "<a:b" + i + ">v</a:b" + i + ">"; }) +
           "</rdf:Description>" + title + tail},
      {"20,000 schemas", head +
                             many(20'000,
                                  [](const std::string& i) {
                                    return "<rdf:Description xmlns:s" + i + "='http://s/" + i +
                                           "/' s" + i + ":p=''/>";
                                  }) +
                             title + tail},
      {"45,000 fields of one struct, inside the description",
       head + "<rdf:Description" + dc + "><dc:description rdf:parseType='Resource'>" +
           many(45'000, [](const std::string& i) { return "<a:f" + i + ">v</a:f" + i + ">"; }) +
           "</dc:description></rdf:Description>" + title + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PhotoText text = ReadXmpText(c.packet);
    ASSERT_TRUE(text.title);
    EXPECT_EQ(text.title->text, "Found");
    EXPECT_FALSE(text.caption);
  }
}

// Exiv2 parses each XMP packet and IPTC block it finds in a photo in memory, at a cost that grows
// with the square of the block. One larger than a JPEG segment is not handed to it: a packet's
// title and description are read from it as from a sidecar, an IPTC block is left out, and the
// rest of the photo's metadata reads as before. Blocks of the size real photos carry, in every
// container, read as they always did: these also show that hiding one block leaves the others.
TEST(PhotoTextHostile, LargeEmbeddedBlocksAreKeptFromExiv2) {
  using testing::Blocks;
  using Make = std::function<std::vector<std::uint8_t>(const Blocks&)>;
  struct Container {
    const char* name;
    Make make;
    bool holdsIptc;
    int largeXmp;  // properties of its large packet; 0: the format holds none that large
  };
  const std::vector<std::uint8_t> jpeg = testing::CornerPhoto(32, 24);
  const std::vector<Container> containers = {
      {"PNG", [](const Blocks& b) { return testing::PngWith(b); }, true, 50'000},
      // Exiv2 inflates a text to twice its compressed size or 128 KB, no more.
      {"PNG, compressed",
       [](const Blocks& b) { return testing::PngWith(b, testing::PngText::kCompressed); }, true,
       5'000},
      {"PNG, raw profiles",
       [](const Blocks& b) { return testing::PngWith(b, testing::PngText::kRawProfiles); }, true,
       50'000},
      {"TIFF", testing::TiffWith, true, 50'000},
      {"WebP", testing::WebpWith, false, 50'000},
      {"JPEG 2000", testing::Jp2With, true, 50'000},
      {"Photoshop", testing::PsdWith, true, 50'000},
      {"JPEG", [&](const Blocks& b) { return testing::JpegWith(jpeg, b); }, true, 0},
  };
  const std::string smallXmp = testing::ManyPropertyXmp(10, "Lake");
  const std::vector<std::uint8_t> smallIptc = testing::ManyDatasetIptc(10, "From IPTC");
  const std::vector<std::uint8_t> largeIptc = testing::ManyDatasetIptc(100'000, "From IPTC");
  const std::vector<std::uint8_t> exif =
      testing::Tiff({testing::AsciiEntry(270, "Sunset over the bay")}, false);
  for (const Container& container : containers) {
    SCOPED_TRACE(container.name);
    const std::string caption = container.holdsIptc ? "From IPTC" : "Sunset over the bay";
    const std::string captionFrom =
        container.holdsIptc ? "IPTC Caption-Abstract" : "EXIF ImageDescription";
    auto expect = [&](const char* label, const Blocks& blocks, const std::string& title,
                      const std::string& wantCaption, const std::string& wantCaptionFrom) {
      SCOPED_TRACE(label);
      const PhotoText text = ReadPhotoText(container.make(blocks));
      EXPECT_EQ(text.title ? text.title->text + " / " + text.title->from : "",
                title.empty() ? "" : title + " / XMP dc:title");
      EXPECT_EQ(text.caption ? text.caption->text + " / " + text.caption->from : "",
                wantCaption + " / " + wantCaptionFrom);
    };
    expect("small blocks", {smallXmp, smallIptc, exif}, "Lake", caption, captionFrom);
    if (container.largeXmp > 0) {
      expect("a large XMP packet",
             {testing::ManyPropertyXmp(container.largeXmp, "Found"), smallIptc, exif}, "Found",
             caption, captionFrom);
    }
    if (container.holdsIptc) {
      expect("a large IPTC block", {smallXmp, largeIptc, exif}, "Lake", "Sunset over the bay",
             "EXIF ImageDescription");
    }
  }
}

// An EXIF block is a TIFF structure, which may hold XMP and IPTC of its own: Exiv2 keeps them
// from a PNG's eXIf chunk and a JPEG 2000 file's EXIF box, and parses and drops them from a WebP
// or Photoshop file's EXIF. Large, they are kept from Exiv2 there too.
TEST(PhotoTextHostile, LargeBlocksInsideAnExifBlockAreKeptFromExiv2) {
  const std::vector<std::uint8_t> exif =
      testing::Tiff({testing::AsciiEntry(270, "Sunset over the bay"),
                     testing::BytesEntry(700, 1, testing::ManyPropertyXmp(50'000, "Found")),
                     {33723, 7, testing::ManyDatasetIptc(100'000, "From IPTC")}},
                    false);
  const testing::Blocks blocks{"", {}, exif};
  for (const auto& [label, photo, title] :
       {std::tuple("PNG", testing::PngWith(blocks), "Found"),
        std::tuple("JPEG 2000", testing::Jp2With(blocks), "Found"),
        std::tuple("WebP", testing::WebpWith(blocks), ""),
        std::tuple("Photoshop", testing::PsdWith(blocks), "")}) {
    SCOPED_TRACE(label);
    const PhotoText text = ReadPhotoText(photo);
    EXPECT_EQ(text.title ? text.title->text : "", title);
    ASSERT_TRUE(text.caption);
    EXPECT_EQ(text.caption->text, "Sunset over the bay");
  }
}

// Exiv2 parses every XMP packet in a TIFF directory, one after the other from memory: two
// hundred packets each under the bound cost it as much as one the size of them all. What it is
// handed of them together is bounded; the packets past the bound are read as large ones are.
TEST(PhotoTextHostile, ManyPacketsInOneDirectoryAreBoundedTogether) {
  const std::string packet = testing::ManyPropertyXmp(3'000, "Found");
  ASSERT_LT(packet.size(), 0xffffu);
  std::vector<testing::TiffEntry> entries(200, testing::BytesEntry(700, 1, packet));
  entries.push_back(testing::AsciiEntry(270, "Sunset over the bay"));
  const PhotoText text = ReadPhotoText(testing::Tiff(entries, true));
  ASSERT_TRUE(text.title);
  EXPECT_EQ(text.title->text, "Found");
  ASSERT_TRUE(text.caption);
  EXPECT_EQ(text.caption->text, "Sunset over the bay");
}

}  // namespace
}  // namespace lumetry::imaging
