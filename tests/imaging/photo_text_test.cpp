// Titles, captions, dates and exposure read from photos that carry them the ways programs write
// them: each source on its own, in the character sets each allows, the placeholders cameras
// write, and the order between sources.
#include "imaging/photo_text.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/corner_photo.h"
#include "support/tagged_photo.h"

namespace lumetry::imaging {
namespace {

using testing::CornerPhoto;
using testing::TaggedPhoto;
using testing::Tags;
using testing::Utf16LeBytes;

struct TextCase {
  const char* label;
  Tags tags;
  std::string title, titleFrom;
  std::string caption, captionFrom;
};

TEST(PhotoText, EachSourceGivesItsTextInItsCharacterSet) {
  const std::vector<TextCase> cases = {
      {"nothing", {}, "", "", "", ""},
      {"XMP, the x-default language before the others",
       {{{"Xmp.dc.title", "lang=de Am See"},
         {"Xmp.dc.title", "lang=x-default At the lake"},
         {"Xmp.dc.description", "lang=fr Un beau jour \u00e0 l'eau"}}},
       "At the lake",
       "XMP dc:title",
       "Un beau jour \u00e0 l'eau",
       "XMP dc:description"},
      {"IPTC declared UTF-8",
       {{{"Iptc.Envelope.CharacterSet", "\x1b%G"},
         {"Iptc.Application2.ObjectName", "Caf\u00e9 \u65e5\u672c"},
         {"Iptc.Application2.Caption", "Cr\u00e8me br\u00fbl\u00e9e"}}},
       "Caf\u00e9 \u65e5\u672c",
       "IPTC Object Name",
       "Cr\u00e8me br\u00fbl\u00e9e",
       "IPTC Caption-Abstract"},
      {"IPTC Latin-1",
       {{{"Iptc.Application2.Headline", "Caf\xe9"},
         {"Iptc.Application2.Caption",
          "Gr\xfc\xdf"
          "e"}}},
       "Caf\u00e9",
       "IPTC Headline",
       "Gr\u00fc\u00dfe",
       "IPTC Caption-Abstract"},
      {"EXIF ImageDescription",
       {{{"Exif.Image.ImageDescription", "Sunset over the bay"}}},
       "",
       "",
       "Sunset over the bay",
       "EXIF ImageDescription"},
      {"Windows XPTitle and XPComment in UTF-16",
       {{{"Exif.Image.XPTitle", Utf16LeBytes(u"\u65e5\u672c \U0001F305")},
         {"Exif.Image.XPComment", Utf16LeBytes(u"Morning")}}},
       "\u65e5\u672c \U0001F305",
       "EXIF XPTitle",
       "Morning",
       "EXIF XPComment"},
      {"UserComment in ASCII",
       {{{"Exif.Photo.UserComment", "charset=Ascii On the ferry"}}},
       "",
       "",
       "On the ferry",
       "EXIF UserComment"},
      {"UserComment in Unicode",
       {{{"Exif.Photo.UserComment", "charset=Unicode Gr\u00fc\u00dfe aus K\u00f6ln"}}},
       "",
       "",
       "Gr\u00fc\u00dfe aus K\u00f6ln",
       "EXIF UserComment"},
      {"UserComment without a character set",
       {{{"Exif.Photo.UserComment", "charset=Undefined Harbour"}}},
       "",
       "",
       "Harbour",
       "EXIF UserComment"},
      {"JPEG comment",
       {{}, "Taken from the tower"},
       "",
       "",
       "Taken from the tower",
       "JPEG comment"},
      {"camera placeholders and blanks are no caption",
       {{{"Exif.Image.ImageDescription", "OLYMPUS DIGITAL CAMERA         "},
         {"Exif.Image.XPComment", Utf16LeBytes(u"   ")},
         {"Exif.Photo.UserComment", "charset=Ascii "}},
        "Created with GIMP"},
       "",
       "",
       "",
       ""},
      {"a program's stamp as the JPEG comment is no caption",
       {{}, "Optimized by JPEGmini 3.14.2.84235 0x6fc9a3f7"},
       "",
       "",
       "",
       ""},
      {"the JPEG comment is the last source of a caption",
       {{{"Exif.Photo.UserComment", "charset=Ascii On the ferry"}}, "Taken from the tower"},
       "",
       "",
       "On the ferry",
       "EXIF UserComment"},
      {"a placeholder gives way to the next source",
       {{{"Exif.Image.ImageDescription", "SONY DSC"},
         {"Exif.Photo.UserComment", "charset=Ascii Our boat"}}},
       "",
       "",
       "Our boat",
       "EXIF UserComment"},
      {"two sources: XMP before IPTC before EXIF",
       {{{"Exif.Image.ImageDescription", "from EXIF"},
         {"Iptc.Application2.Caption", "from IPTC"},
         {"Xmp.dc.description", "lang=x-default from XMP"},
         {"Iptc.Application2.Headline", "IPTC title"},
         {"Exif.Image.XPTitle", Utf16LeBytes(u"EXIF title")}}},
       "IPTC title",
       "IPTC Headline",
       "from XMP",
       "XMP dc:description"},
  };
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    const PhotoText text = ReadPhotoText(TaggedPhoto(plain, c.tags));
    EXPECT_EQ(text.title ? text.title->text : "", c.title);
    EXPECT_EQ(text.title ? text.title->from : "", c.titleFrom);
    EXPECT_EQ(text.caption ? text.caption->text : "", c.caption);
    EXPECT_EQ(text.caption ? text.caption->from : "", c.captionFrom);
  }
}

// What cameras and programs write by themselves, in any source; and captions that only start
// like one of them.
TEST(PhotoText, PlaceholdersAndProgramStampsAreNoText) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"OLYMPUS DIGITAL CAMERA", true},
      {"  sony dsc  ", true},
      {"Optimized by JPEGmini 3.14.2.84235 0x6fc9a3f7", true},
      {"AppleMark", true},
      {"AppleMark\n", true},
      {"File written by Adobe Photoshop\xa8 4.0", true},
      {"File written by Adobe Photoshop\u00ae 5.0", true},
      {"Processed By eBay with ImageMagick, z1.1.0. ||B2", true},
      {"CREATOR: gd-jpeg v1.0 (using IJG JPEG v62), quality = 90", true},
      {"CREATOR: XV Version 3.10a  Rev: 12/29/94  Quality = 75, Smoothing = 0", true},
      {"LEAD Technologies Inc. V1.01", true},
      {"Intel(R) JPEG Library, version 1,5,4,36", true},
      {"Created with GIMP", true},
      {"Created with The GIMP", true},
      {"Compressed by jpeg-recompress", true},
      {"Lavc58.54.100", true},
      {"Lavf60.3.100", true},
      {"JPEG Encoder Copyright 1998, James R. Weeks and BioElectroMech.", true},
      {"Lavcourt beach at dawn", false},
      {"AppleMarket stall", false},
      {"Photo of the harbour", false},
      {"Picture day", false},
      {"Created with love by grandma", false},
      {"Optimized by hand", false},
  };
  for (const auto& [text, placeholder] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsPlaceholderText(text), placeholder);
    EXPECT_EQ(AsFoundText(text, "JPEG comment").has_value(), !placeholder);
  }
}

// The time taken: with sub-seconds and an offset an instant; without an offset the camera's
// clock as it reads; a blank date none.
TEST(PhotoText, TimeTakenWithItsSubSecondsAndOffset) {
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  auto taken = [&](std::vector<std::pair<std::string, std::string>> entries) {
    return ReadPhotoText(TaggedPhoto(plain, Tags{std::move(entries), ""})).taken;
  };
  const auto local = taken({{"Exif.Photo.DateTimeOriginal", "2024:06:01 12:34:56"}});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->seconds, 1717245296);
  EXPECT_EQ(local->nanos, 0);
  EXPECT_EQ(local->shown, "2024-06-01 12:34");
  const auto exact = taken({{"Exif.Photo.DateTimeOriginal", "2024:06:01 12:34:56"},
                            {"Exif.Photo.SubSecTimeOriginal", "07"},
                            {"Exif.Photo.OffsetTimeOriginal", "+02:00"}});
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->seconds, 1717245296 - 7200);
  EXPECT_EQ(exact->nanos, 70'000'000);
  EXPECT_FALSE(taken({{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}));
  EXPECT_FALSE(taken({}));
}

// Dates across the calendar's edges, as seconds since 1970; a day past its month's end counts
// on into the next month, as it always did.
TEST(PhotoText, TimeTakenOnEveryKindOfDay) {
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  for (const auto& [when, seconds] : std::vector<std::pair<std::string, std::int64_t>>{
           {"1800:01:01 00:00:00", -5'364'662'400},
           {"1969:12:31 23:59:59", -1},
           {"1970:01:01 00:00:00", 0},
           {"2000:02:29 12:00:00", 951'825'600},
           {"2023:04:31 00:00:00", 1'682'899'200},  // 2023-05-01
           {"2100:03:01 00:00:00", 4'107'542'400},
       }) {
    const auto taken =
        ReadPhotoText(TaggedPhoto(plain, Tags{{{"Exif.Photo.DateTimeOriginal", when}}, ""})).taken;
    ASSERT_TRUE(taken) << when;
    EXPECT_EQ(taken->seconds, seconds) << when;
  }
}

TEST(PhotoText, ExposureAndPosition) {
  const PhotoText text = ReadPhotoText(
      TaggedPhoto(CornerPhoto(32, 24), Tags{{{"Exif.Image.Make", "SONY"},
                                             {"Exif.Image.Model", "ILCE-7M3"},
                                             {"Exif.Photo.LensModel", "FE 24-105mm F4 G OSS"},
                                             {"Exif.Photo.FocalLength", "50/1"},
                                             {"Exif.Photo.FNumber", "28/10"},
                                             {"Exif.Photo.ExposureTime", "1/250"},
                                             {"Exif.Photo.ISOSpeedRatings", "400"},
                                             {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 24/1"},
                                             {"Exif.GPSInfo.GPSLongitude", "2/1 21/1 3/1"}},
                                            ""}));
  EXPECT_EQ(text.exposure.camera, "SONY ILCE-7M3");
  EXPECT_EQ(text.exposure.lens, "FE 24-105mm F4 G OSS");
  EXPECT_EQ(text.exposure.focalLength, "50 mm");
  EXPECT_EQ(text.exposure.aperture, "f/2.8");
  EXPECT_EQ(text.exposure.shutter, "1/250 s");
  EXPECT_EQ(text.exposure.iso, "ISO 400");
  EXPECT_TRUE(text.hasPosition);
  EXPECT_FALSE(ReadPhotoText(CornerPhoto(32, 24)).hasPosition);
}

// Metadata that is cut short or damaged gives what could be read, or nothing; never a throw.
TEST(PhotoText, DamagedMetadataGivesNothingAndNeverThrows) {
  const std::vector<std::uint8_t> tagged =
      TaggedPhoto(CornerPhoto(32, 24), Tags{{{"Exif.Image.ImageDescription", "Sunset"}}, ""});
  for (std::size_t cut = 0; cut < tagged.size(); cut += 7) {
    std::vector<std::uint8_t> part(tagged.begin(), tagged.begin() + static_cast<long>(cut));
    (void)ReadPhotoText(part);
    for (std::size_t i = 2; i < part.size(); i += 5) part[i] ^= 0x5a;
    (void)ReadPhotoText(part);
  }
  EXPECT_FALSE(ReadPhotoText({}).caption);
}

// A sidecar's packet in the forms RDF allows for a title and a description; what is not one of
// the two, whatever it is, takes no part.
TEST(PhotoText, SidecarXmpPacket) {
  auto packet = [](const std::string& inside, const std::string& attributes = "") {
    return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:ex=\"http://example.com/ex/\"" +
           attributes + ">" + inside +
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  };
  struct Case {
    const char* label;
    std::string packet;
    std::string title, caption;
  };
  const std::vector<Case> cases = {
      {"languages: x-default first, else the first",
       packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">See</rdf:li><rdf:li "
              "xml:lang=\"x-default\">Lake</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt>"
              "<rdf:li xml:lang=\"fr\">Le lac</rdf:li></rdf:Alt></dc:description>"),
       "Lake", "Le lac"},
      {"attributes of the description, escaped",
       packet("", " dc:description=\"Fish &amp; chips &lt;3\""), "", "Fish & chips <3"},
      {"a plain element, with other properties around it",
       packet("<ex:rating>5</ex:rating><dc:title>Harbour &#x2014; noon</dc:title><ex:s "
              "rdf:parseType=\"Resource\"><ex:a>1</ex:a></ex:s>"),
       "Harbour \u2014 noon", ""},
      {"the value of a title with qualifiers",
       packet("<dc:title rdf:parseType=\"Resource\"><rdf:value>Pier</rdf:value>"
              "<ex:note>left out</ex:note></dc:title>"),
       "Pier", ""},
      {"a struct is no text",
       packet("<dc:description rdf:parseType=\"Resource\"><ex:a>1</ex:a></dc:description>"), "",
       ""},
      {"another namespace's title is not dc's",
       packet("<ex:title>Not this</ex:title><ex:description>Nor this</ex:description>"), "", ""},
      {"a property named twice is a damaged packet",
       packet("<dc:title>A</dc:title>", " dc:title=\"B\""), "", ""},
      {"a document type, the way to blow entities up",
       "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + packet("<dc:title>&a;</dc:title>"), "", ""},
      {"not XML", "<not xmp", "", ""},
      {"nothing", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PhotoText text = ReadXmpText(c.packet);
    EXPECT_EQ(text.title ? text.title->text : "", c.title);
    EXPECT_EQ(text.caption ? text.caption->text : "", c.caption);
    if (text.title) {
      EXPECT_EQ(text.title->from, "XMP dc:title");
    }
  }
}

// A text file's first line is the title, the rest the caption. In UTF-16 or with UTF-8's
// byte-order mark it reads as UTF-8; a lone surrogate becomes U+FFFD; without a mark, text that
// is not UTF-8 is Latin-1, as everywhere.
TEST(PhotoText, PlainTextFile) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {std::string("\xff\xfeT\0i\0t\0\xe9\0\r\0\n\0C\0", 16), "Tit\u00e9", "C"},
      {std::string("\xfe\xff\0T\0i\xd8\x3d\xde\x05", 10), "Ti\U0001F605", ""},
      {std::string("\xff\xfe"
                   "A\0\x00\xd8"
                   "B\0",
                   8),
       "A\uFFFDB", ""},
      {std::string("\xff\xfeZ", 3), "", ""},
      {"\xef\xbb\xbf"
       "Caf\xc3\xa9\n\n  At noon\n",
       "Caf\u00e9", "At noon"},
      {"Caf\xe9", "Caf\u00e9", ""},
      {"\nOnly a caption", "", "Only a caption"},
      {"", "", ""},
  };
  for (const auto& [file, title, caption] : cases) {
    SCOPED_TRACE(title);
    const PhotoText text = ReadPlainText(file, "sidecar a.txt");
    EXPECT_EQ(text.title ? text.title->text : "", title);
    EXPECT_EQ(text.caption ? text.caption->text : "", caption);
  }
}

}  // namespace
}  // namespace lumetry::imaging
