// Titles, captions, dates and exposure read from photos that carry them the ways programs write
// them: each source on its own, in the character sets each allows, the placeholders cameras
// write, and the order between sources.
#include "imaging/metadata/photo_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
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

// One row of the table below. An empty string stands for a text that must not be found, and the
// two source names make a right text taken from the wrong place fail as well.
struct TextCase {
  const char* label;
  // The tag entries as key and value, then the JPEG comment. A row with no entries and only a
  // comment is written {{}, "Taken from the tower"}.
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
  // One untagged photo serves all rows. It is const, so no tag of one row can reach the next.
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    const PhotoText text = ReadPhotoText(TaggedPhoto(plain, c.tags));
    // A missing title is compared as "", which is how the table writes "none". Only the source
    // name on the next line tells a missing title from one found with empty text.
    EXPECT_EQ(text.title ? text.title->text : "", c.title);
    EXPECT_EQ(text.title ? text.title->from : "", c.titleFrom);
    EXPECT_EQ(text.caption ? text.caption->text : "", c.caption);
    EXPECT_EQ(text.caption ? text.caption->from : "", c.captionFrom);
  }
}

// What cameras and programs write by themselves, in any source; and captions that only start
// like one of them.
TEST(PhotoText, PlaceholdersAndProgramStampsAreNoText) {
  // True marks a text that must be dropped. The false rows share their first letters or words with
  // a real stamp, so matching by a bare prefix fails here: "Lavc58.54.100" is a stamp and
  // "Lavcourt beach at dawn" is not, "AppleMark\n" is and "AppleMarket stall" is not. Version
  // numbers vary, and the sign after "Photoshop" comes both as the single byte \xa8 and as UTF-8,
  // so a stamp cannot be matched as one fixed string.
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
    // The predicate and the function that builds a found text must agree: a placeholder gives an
    // empty optional, and other text gives a value. A change to one without the other shows up
    // here.
    EXPECT_EQ(AsFoundText(text, "JPEG comment").has_value(), !placeholder);
  }
}

// The time taken: with sub-seconds and an offset an instant; without an offset the camera's
// clock as it reads; a blank date none.
TEST(PhotoText, TimeTakenWithItsSubSecondsAndOffset) {
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  // Writes the given entries into a fresh copy of the photo, without a JPEG comment, and hands
  // back only the time, which is empty when no usable date was found.
  auto taken = [&](std::vector<std::pair<std::string, std::string>> entries) {
    return ReadPhotoText(TaggedPhoto(plain, Tags{std::move(entries), ""})).taken;
  };
  const auto local = taken({{"Exif.Photo.DateTimeOriginal", "2024:06:01 12:34:56"}});
  ASSERT_TRUE(local);
  // Without an offset the clock reading is counted as if it were UTC: midnight of 2024-06-01 is
  // 1717200000, and 12:34:56 adds 45296 seconds.
  EXPECT_EQ(local->seconds, 1717245296);
  EXPECT_EQ(local->nanos, 0);
  // The shown form leaves the seconds out; they are kept only in the count.
  EXPECT_EQ(local->shown, "2024-06-01 12:34");
  const auto exact = taken({{"Exif.Photo.DateTimeOriginal", "2024:06:01 12:34:56"},
                            {"Exif.Photo.SubSecTimeOriginal", "07"},
                            {"Exif.Photo.OffsetTimeOriginal", "+02:00"}});
  ASSERT_TRUE(exact);
  // An offset of +02:00 means the camera's clock ran two hours ahead of UTC, so 7200 seconds are
  // taken off to get the instant.
  EXPECT_EQ(exact->seconds, 1717245296 - 7200);
  // Sub-seconds are the digits after the decimal point, not a count of milliseconds: "07" is 0.07
  // s, or 70,000,000 ns. Reading it as the number 7 would lose the leading zero.
  EXPECT_EQ(exact->nanos, 70'000'000);
  EXPECT_FALSE(taken({{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}));
  EXPECT_FALSE(taken({}));
}

// Dates across the calendar's edges, as seconds since 1970; a day past its month's end counts
// on into the next month, as it always did.
TEST(PhotoText, TimeTakenOnEveryKindOfDay) {
  const std::vector<std::uint8_t> plain = CornerPhoto(32, 24);
  // The rows before 1970 need signed seconds. 2100 is no leap year, so its 1 March comes 59 days
  // after 1 January; counting a 29 February would give 86,400 seconds too many. 2000 is a leap
  // year, although it too is divisible by 100.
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
    // Whether there is a time must be asked of the optional, not of the number: -1 and 0 are both
    // proper times in this table.
    ASSERT_TRUE(taken) << when;
    EXPECT_EQ(taken->seconds, seconds) << when;
  }
}

TEST(PhotoText, ExposureAndPosition) {
  // The numbers are EXIF rationals, written as numerator/denominator. 28/10 must come out as f/2.8
  // and 50/1 as 50 mm without a decimal point, while the exposure time 1/250 stays a fraction.
  // Latitude and longitude are three rationals each, for degrees, minutes and seconds.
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
  // The camera's name is joined from two tags, make and model, with a space between them.
  EXPECT_EQ(text.exposure.camera, "SONY ILCE-7M3");
  EXPECT_EQ(text.exposure.lens, "FE 24-105mm F4 G OSS");
  EXPECT_EQ(text.exposure.focalLength, "50 mm");
  EXPECT_EQ(text.exposure.aperture, "f/2.8");
  EXPECT_EQ(text.exposure.shutter, "1/250 s");
  EXPECT_EQ(text.exposure.iso, "ISO 400");
  EXPECT_TRUE(text.hasPosition);
  // The counterpart without tags, so that a flag that is simply always set does not pass.
  EXPECT_FALSE(ReadPhotoText(CornerPhoto(32, 24)).hasPosition);
}

using Bytes = std::vector<std::uint8_t>;

// All that a read found, field by field, to compare whole: "title: Harbour (IPTC Headline);
// caption: ...", or "" for nothing.
std::string Summary(const PhotoText& text) {
  std::string summary;
  // Leaves out empty fields altogether, and puts the separator before a field only when something
  // already stands there, so the result has no stray "; " at either end.
  auto add = [&](std::string_view field, const std::string& value) {
    if (value.empty()) return;
    if (!summary.empty()) summary += "; ";
    summary += std::string(field) + ": " + value;
  };
  // The source is joined on before the emptiness check in add, so a title found with empty text
  // still shows up as " (source)" and is not mistaken for no title.
  if (text.title) add("title", text.title->text + " (" + text.title->from + ")");
  if (text.caption) add("caption", text.caption->text + " (" + text.caption->from + ")");
  if (text.taken) add("taken", text.taken->shown);
  add("camera", text.exposure.camera);
  add("lens", text.exposure.lens);
  add("focal length", text.exposure.focalLength);
  add("aperture", text.exposure.aperture);
  add("shutter", text.exposure.shutter);
  add("ISO", text.exposure.iso);
  // A position has no text of its own here, so a fixed word stands for it.
  if (text.hasPosition) add("position", "yes");
  return summary;
}

// Where the first segment of `jpeg` with `marker` (0xE1 for APP1, ...) whose data starts with
// `holding` starts, looking no further than the start of the pixels (0xDA); npos for none.
std::size_t SegmentStart(const Bytes& jpeg, std::uint8_t marker, std::string_view holding = "") {
  // Starts at 2 to step over the start marker, which has no length. The two length bytes are
  // big-endian and count themselves but not the marker, hence the extra 2: FF E1 00 10 has length
  // 16, and the next segment starts 18 bytes on. The bound keeps marker and length inside the
  // file.
  for (std::size_t at = 2; at + 4 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    // The view runs to the end of the file and not of the segment, which is enough for comparing a
    // prefix. With the default empty prefix, the marker alone decides.
    const std::string_view data(reinterpret_cast<const char*>(jpeg.data()) + at + 4,
                                jpeg.size() - at - 4);
    if (jpeg[at + 1] == marker && data.starts_with(holding)) return at;
    // Comes after the match, so that 0xDA itself can be searched for. Past that segment comes
    // compressed pixel data, which has no lengths to step by.
    if (jpeg[at + 1] == 0xDA) break;
  }
  return std::string_view::npos;
}

// Metadata that is cut short or damaged gives the texts of the parts that could be read, or
// nothing; never a throw, and never a text read from damaged bytes. Each of the photo's three
// blocks gives a text of its own (the camera from EXIF, the title from IPTC, the caption from
// XMP, over EXIF's), so that what a damage costs shows.
TEST(PhotoText, DamagedMetadataGivesNothingAndNeverThrows) {
  // The description is there to be overruled: it shows as the caption only when the XMP is lost,
  // which tells a lost XMP block from a lost EXIF block.
  const Bytes tagged =
      TaggedPhoto(CornerPhoto(32, 24), Tags{{{"Exif.Image.ImageDescription", "Sunset"},
                                             {"Exif.Image.Make", "SONY"},
                                             {"Iptc.Application2.Headline", "Harbour"},
                                             {"Xmp.dc.description", "lang=x-default From XMP"}},
                                            ""});
  const std::string kWhole =
      "title: Harbour (IPTC Headline); caption: From XMP (XMP dc:description); camera: SONY";
  const std::string kExif = "caption: Sunset (EXIF ImageDescription); camera: SONY";
  const std::string kExifAndXmp = "caption: From XMP (XMP dc:description); camera: SONY";
  const std::string kIptcAndXmp =
      "title: Harbour (IPTC Headline); caption: From XMP (XMP dc:description)";
  // The undamaged photo has to give all three texts first; otherwise a text missing further down
  // would prove nothing about the damage.
  ASSERT_EQ(Summary(ReadPhotoText(tagged)), kWhole);

  // EXIF and XMP both sit in APP1 segments, so the marker alone would find whichever comes first.
  // The start of their data tells them apart.
  const std::size_t exif = SegmentStart(tagged, 0xE1, "Exif");
  const std::size_t xmp = SegmentStart(tagged, 0xE1, "http://ns.adobe.com/xap/1.0/");
  const std::size_t iptc = SegmentStart(tagged, 0xED);
  const std::size_t pixels = SegmentStart(tagged, 0xDA);
  // The cuts below rely on this order: cutting where XMP starts leaves only EXIF, and cutting
  // where IPTC starts leaves EXIF and XMP. A segment that was not found also fails here, since
  // npos is larger than any position and than the file's size.
  ASSERT_TRUE(exif < xmp && xmp < iptc && iptc < pixels && pixels < tagged.size());
  const std::size_t tiff = exif + 10;  // after the marker, the length and "Exif\0\0"
  ASSERT_EQ(tagged[tiff], 'I');        // little-endian: IFD0's offset and entry count follow
  // Reads only the low byte of the four-byte offset, so IFD0 must start less than 256 bytes after
  // the TIFF header. An offset of 8 gives tiff + 8, where the two-byte entry count stands.
  const std::size_t ifd0 = tiff + tagged[tiff + 4];
  const std::string_view all(reinterpret_cast<const char*>(tagged.data()), tagged.size());
  // The headline's text. The two bytes before it are its big-endian length, which a case below
  // overwrites with 0x7fff, or 32767, far more than the record holds.
  const std::size_t headline = all.find("Harbour");
  ASSERT_NE(headline, std::string_view::npos);

  auto cut = [&](std::size_t size) { return Bytes(tagged.begin(), tagged.begin() + size); };
  // Overwrites bytes without moving any, so the positions found above stay valid in the damaged
  // copy. The bytes written must fit between `at` and the end of the file.
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes damaged = tagged;
    std::copy(bytes.begin(), bytes.end(), damaged.begin() + at);
    return damaged;
  };
  // Takes its bytes by value, so the caller's photo stays whole. XOR with 0x5a changes each byte
  // it touches: 0xFF becomes 0xA5 and is no marker any more. Bytes before `from` are kept, and a
  // photo no longer than that comes back unchanged.
  auto flipped = [](Bytes bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); i += 5) bytes[i] ^= 0x5a;
    return bytes;
  };
  struct Case {
    const char* label;
    Bytes bytes;
    std::string found;
  };
  // A cut at a segment's start keeps the texts before it, but a cut within a segment, or a length
  // reaching past the file, costs all of them, even those of whole segments read earlier. Damage
  // inside one block that leaves the segment lengths alone mostly costs that block only. In the
  // last row, the 14 bytes kept are the marker and scan header of a photo with three components,
  // so only compressed data is changed.
  const std::vector<Case> cases = {
      {"no bytes", {}, ""},
      {"the start marker alone", cut(2), ""},
      {"cut inside the EXIF segment", cut(exif + 30), ""},
      {"cut where the XMP segment starts", cut(xmp), kExif},
      {"cut inside the XMP segment", cut(xmp + 100), ""},
      {"cut where the IPTC segment starts", cut(iptc), kExifAndXmp},
      {"cut where the pixels start", cut(pixels), kWhole},
      {"cut inside the pixels", cut(pixels + 80), kWhole},
      {"the EXIF segment longer than the file", with(exif + 2, {0xff, 0xf0}), ""},
      {"the IPTC segment longer than the file", with(iptc + 2, {0xff, 0xf0}), ""},
      {"the EXIF segment's marker lost", with(exif, {0x00}), kIptcAndXmp},
      {"the EXIF segment not named Exif", with(exif + 4, {'X'}), kIptcAndXmp},
      // A TIFF header that Exiv2 cannot read stops the whole read.
      {"no TIFF byte order", with(tiff, {'X', 'X'}), ""},
      {"no TIFF magic number", with(tiff + 2, {0x00, 0x00}), ""},
      {"IFD0 far past the end", with(tiff + 4, {0xff, 0xff, 0xff, 0x7f}), ""},
      {"IFD0 with 65535 entries", with(ifd0, {0xff, 0xff}), kIptcAndXmp},
      {"IFD0 with no entries", with(ifd0, {0x00, 0x00}), kIptcAndXmp},
      {"the XMP packet not XML", with(static_cast<std::size_t>(all.find("<x:xmpmeta")), {'{'}),
       "title: Harbour (IPTC Headline); caption: Sunset (EXIF ImageDescription); camera: SONY"},
      {"the Photoshop resource not signed 8BIM",
       with(static_cast<std::size_t>(all.find("8BIM")), {'9'}), kExifAndXmp},
      {"the IPTC headline longer than its record", with(headline - 2, {0x7f, 0xff}), kExifAndXmp},
      {"every fifth byte flipped, the markers with them", flipped(tagged, 2), ""},
      {"every fifth byte of the pixels flipped", flipped(tagged, pixels + 14), kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An exception from the read would fail the test as well, so this one comparison covers both
    // the texts and the promise not to throw.
    EXPECT_EQ(Summary(ReadPhotoText(c.bytes)), c.found);
  }

  // Cut anywhere, the photo gives the texts of whole segments before the cut or nothing, and
  // with every fifth byte flipped from its first marker on, nothing.
  const std::set<std::string> partial = {"", kExif, kExifAndXmp, kWhole};
  // A step of 7 bytes keeps the number of reads down while the cuts still fall within headers,
  // lengths and data alike. Size 0, the empty file, is among them.
  for (std::size_t size = 0; size < tagged.size(); size += 7) {
    SCOPED_TRACE(size);
    const Bytes part = cut(size);
    const std::string found = Summary(ReadPhotoText(part));
    EXPECT_TRUE(partial.contains(found)) << found;
    // Flipping from byte 2 keeps the start marker but breaks the first segment's marker, so the
    // read starts on a JPEG and then finds no segment to follow.
    EXPECT_EQ(Summary(ReadPhotoText(flipped(part, 2))), "");
  }
}

// A sidecar's packet in the forms RDF allows for a title and a description; what is not one of
// the two, whatever it is, takes no part.
TEST(PhotoText, SidecarXmpPacket) {
  // Puts `inside` between the tags of a single rdf:Description and `attributes` into its opening
  // tag. The attributes are appended as they are, so they must begin with a space. The ex prefix
  // is declared here to let cases add foreign properties while the packet stays well-formed.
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
  // The same property may come as a language list, a plain element, an attribute or a value with
  // qualifiers, and each must give the bare text with its escapes resolved: "&amp;lt;3" in the
  // packet's attribute reads as "<3". In the row with a document type, the entity would expand to
  // "aaaa"; the empty title expected there means that the packet is refused and nothing is
  // expanded.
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
    // Goes straight to the packet reader, with no photo around it, so the order between sources
    // plays no part here.
    const PhotoText text = ReadXmpText(c.packet);
    EXPECT_EQ(text.title ? text.title->text : "", c.title);
    EXPECT_EQ(text.caption ? text.caption->text : "", c.caption);
    if (text.title) {
      // A title from a sidecar packet carries the same source name as one from XMP inside a photo.
      EXPECT_EQ(text.title->from, "XMP dc:title");
    }
  }
}

// A text file's first line is the title, the rest the caption. In UTF-16 or with UTF-8's
// byte-order mark it reads as UTF-8; a lone surrogate becomes U+FFFD; without a mark, text that
// is not UTF-8 is Latin-1, as everywhere.
TEST(PhotoText, PlainTextFile) {
  // The UTF-16 files contain zero bytes, so their lengths are given: a string built from the bare
  // literal would end at the first zero. In the second file D83D and DE05 are a pair and make the
  // one character U+1F605; in the third D800 stands alone. The fourth has half a unit after its
  // mark, which gives no text. Blank lines and spaces around the caption are dropped, and an empty
  // first line means no title, not that the next line moves up.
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
    // The second argument names the source for the texts found; only the texts themselves are
    // compared here.
    const PhotoText text = ReadPlainText(file, "sidecar a.txt");
    EXPECT_EQ(text.title ? text.title->text : "", title);
    EXPECT_EQ(text.caption ? text.caption->text : "", caption);
  }
}

}  // namespace
}  // namespace lumetry::imaging
