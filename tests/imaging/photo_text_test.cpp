// Titles, captions, dates and exposure read from photos that carry them the ways programs write
// them: each source on its own, in the character sets each allows, the placeholders cameras
// write, and the order between sources.
#include "imaging/photo_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/corner_photo.h"
#include "support/tagged_photo.h"

namespace lumetry::imaging {
namespace {

using testing::CornerPhoto;
using testing::TaggedPhoto;
using testing::Tags;
using testing::Utf16LeBytes;

// One photo's tags and what should be read from them. Empty expected strings stand for a title or
// caption that isn't there.
struct TextCase {
  const char* label;
  // The metadata entries come first, as key and value, then the JPEG comment, which most cases
  // leave out.
  Tags tags;
  // The second string names the source that won, so a case fails if the right words come from the
  // wrong tag.
  std::string title, titleFrom;
  std::string caption, captionFrom;
};

TEST(PhotoText, EachSourceGivesItsTextInItsCharacterSet) {
  // Title and caption are chosen separately: in the last case XMP has only a description, so the
  // title falls to the IPTC headline while the caption stays with XMP. IPTC bytes are taken as
  // Latin-1 unless the envelope declares UTF-8, so a lone E9 becomes é. The sunset sign lies
  // beyond U+FFFF and takes two UTF-16 units, which must be joined into one character. The literal
  // for Grüße is split because its final e would otherwise be read as part of the hex escape.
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
  // One untagged picture serves all the cases, so only the tags can account for a different
  // result.
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    const PhotoText text = ReadPhotoText(TaggedPhoto(plain, c.tags));
    // A missing title is compared as an empty string, which lets the cases without one go through
    // the same four checks without dereferencing an empty optional.
    EXPECT_EQ(text.title ? text.title->text : "", c.title);
    EXPECT_EQ(text.title ? text.title->from : "", c.titleFrom);
    EXPECT_EQ(text.caption ? text.caption->text : "", c.caption);
    EXPECT_EQ(text.caption ? text.caption->from : "", c.captionFrom);
  }
}

// The time taken: with sub-seconds and an offset an instant; without an offset the camera's
// clock as it reads; a blank date none.
TEST(PhotoText, TimeTakenWithItsSubSecondsAndOffset) {
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  // Tags the plain photo with the given entries and no JPEG comment, and reads back only the time.
  // It is returned by value, so it outlives the temporary PhotoText it came from.
  auto taken = [&](std::vector<std::pair<std::string, std::string>> entries) {
    return ReadPhotoText(TaggedPhoto(plain, Tags{std::move(entries), ""})).taken;
  };
  const auto local = taken({{"Exif.Photo.DateTimeOriginal", "2024:06:01 12:34:56"}});
  ASSERT_TRUE(local);
  // Without an offset the clock reading is counted as if it were UTC: midnight on 1 June 2024 is
  // 1717200000, and 12:34:56 adds 45296 seconds.
  EXPECT_EQ(local->seconds, 1717245296);
  EXPECT_EQ(local->nanos, 0);
  EXPECT_EQ(local->shown, "2024-06-01 12:34");
  const auto exact = taken({{"Exif.Photo.DateTimeOriginal", "2024:06:01 12:34:56"},
                            {"Exif.Photo.SubSecTimeOriginal", "07"},
                            {"Exif.Photo.OffsetTimeOriginal", "+02:00"}});
  ASSERT_TRUE(exact);
  // A clock two hours ahead of UTC shows 12:34:56 when it is 10:34:56 there, so the offset is
  // subtracted: 2 * 3600 = 7200.
  EXPECT_EQ(exact->seconds, 1717245296 - 7200);
  // The sub-second digits are a decimal fraction, so the leading zero counts: "07" is 0.07 s, not
  // 7 of some fixed unit.
  EXPECT_EQ(exact->nanos, 70'000'000);
  // The all-zero date has the right shape but names no day, so it must give no time instead of a
  // very early one.
  EXPECT_FALSE(taken({{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}));
  EXPECT_FALSE(taken({}));
}

// EXIF rationals come out as display text: 28/10 as f/2.8 and 50/1 as 50 mm, while 1/250 stays a
// fraction. Make and model are joined with a space. The position entries name no hemisphere, yet
// the photo still counts as having a position.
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
  // The same picture without tags has no position, so the flag above comes from the GPS entries.
  EXPECT_FALSE(ReadPhotoText(CornerPhoto(32, 24)).hasPosition);
}

// Metadata that is cut short or damaged gives what could be read, or nothing; never a throw.
TEST(PhotoText, DamagedMetadataGivesNothingAndNeverThrows) {
  // The description gives the photo a real metadata block, so the cuts and changed bytes below can
  // fall inside it as well as in the picture.
  const std::vector<std::uint8_t> tagged =
      TaggedPhoto(CornerPhoto(32, 24), Tags{{{"Exif.Image.ImageDescription", "Sunset"}}, ""});
  // Prefixes of 0, 7, 14 and so on bytes stop the file at many different points. The results are
  // discarded: an exception escaping either call is what would fail the test here.
  for (std::size_t cut = 0; cut < tagged.size(); cut += 7) {
    std::vector<std::uint8_t> part(tagged.begin(), tagged.begin() + static_cast<long>(cut));
    (void)ReadPhotoText(part);
    // Changes bytes 2, 7, 12 and so on of the already shortened copy, so the second call meets
    // both kinds of damage. Starting at 2 keeps the JPEG start marker, without which the data
    // could be turned away before its metadata is looked at.
    for (std::size_t i = 2; i < part.size(); i += 5) part[i] ^= 0x5a;
    (void)ReadPhotoText(part);
  }
  EXPECT_FALSE(ReadPhotoText({}).caption);
}

// Here the XMP packet is passed by itself, with no photo round it, and gives the same kind of
// result as a tagged photo.
TEST(PhotoText, SidecarXmpPacket) {
  const PhotoText text = ReadXmpText(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
      "xml:lang=\"x-default\">Lake</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>"
      "</x:xmpmeta>");
  // The next line dereferences the title, so the test has to stop here if there is none.
  ASSERT_TRUE(text.title);
  EXPECT_EQ(text.title->text, "Lake");
  // Text that isn't well-formed XML must come back as a result without a title.
  EXPECT_FALSE(ReadXmpText("<not xmp").title);
}

}  // namespace
}  // namespace lumetry::imaging
