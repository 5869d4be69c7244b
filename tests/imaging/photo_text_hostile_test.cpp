// Metadata built to make its reader hang, loop or end the program: files that look like video
// containers, and XMP packets whose cost to the XMP toolkit grows with the square of their
// properties. Each must give its answer at once; a hang is caught by this test's own timeout
// (tests/CMakeLists.txt), far below the one for a run.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "imaging/photo_text.h"
#include "support/corner_photo.h"
#include "support/hostile_files.h"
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
// would take it for.
TEST(PhotoTextHostile, FilesThatLookLikeVideoGiveNothing) {
  for (const auto& [label, bytes] : {std::pair("QuickTime", testing::EndlessQuickTime()),
                                     std::pair("Matroska", testing::BrokenMatroska()),
                                     std::pair("AVI", testing::LoopingAvi())}) {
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

}  // namespace
}  // namespace lumetry::imaging
