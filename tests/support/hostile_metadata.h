// Photos whose metadata costs a metadata library seconds to hours to parse: an XMP packet of
// many properties and an IPTC block of many datasets, in each container that carries them, made
// by hand so that the test decides every byte. Free of any test framework.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumetry::testing {

// An XMP packet, in its xpacket wrapper, whose dc:title is `title` after `properties` other
// properties of one schema (about 20 bytes each): Exiv2's XMP toolkit compares each property
// with every one before it.
std::string ManyPropertyXmp(int properties, std::string_view title);

// An IPTC block: `caption` as Caption-Abstract, then `keywords` keywords, then as many copies of
// one object name. Exiv2 checks each copy of the name, which may appear once, against all the
// datasets before it: `keywords` squared compares.
std::vector<std::uint8_t> ManyDatasetIptc(int keywords, std::string_view caption);

// A little-endian TIFF structure of one IFD holding these entries (tag, type, value bytes; the
// count follows from the type), sorted by tag. With `pixels`, a 1 x 1 grey picture with the
// entries that describe it; without, only the entries, as an EXIF block holds them.
struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED
  std::vector<std::uint8_t> value;
};
std::vector<std::uint8_t> Tiff(std::vector<TiffEntry> entries, bool pixels);
TiffEntry AsciiEntry(std::uint16_t tag, std::string_view text);  // NUL added
TiffEntry BytesEntry(std::uint16_t tag, std::uint16_t type, std::string_view bytes);

// The containers, each a 1 x 1 picture (its pixels only as far as a metadata reader looks) with
// the blocks given where that format keeps them; an empty block is left out. `exif` is a TIFF
// structure, as Tiff(..., false) makes one.
struct Blocks {
  std::string xmp;
  std::vector<std::uint8_t> iptc;
  std::vector<std::uint8_t> exif;
};
// A PNG keeps XMP in an iTXt chunk, IPTC as ImageMagick's raw profile (in hex) in a tEXt chunk,
// EXIF in an eXIf chunk; or compressed, in an iTXt chunk flagged so and a zTXt chunk; or XMP as
// a raw profile in tEXt too.
enum class PngText { kPlain, kCompressed, kRawProfiles };
std::vector<std::uint8_t> PngWith(const Blocks& blocks, PngText form = PngText::kPlain);
std::vector<std::uint8_t> TiffWith(const Blocks& blocks);  // tags 700, 33723; the EXIF's IFD0
std::vector<std::uint8_t> WebpWith(const Blocks& blocks);  // "XMP " and EXIF chunks
std::vector<std::uint8_t> Jp2With(const Blocks& blocks);   // uuid boxes
std::vector<std::uint8_t> PsdWith(const Blocks& blocks);   // image resources 0x0424, 0x0404, 0x0422
// A JPEG (`jpeg`, a whole file) with the blocks put after its SOI: XMP and EXIF in APP1 segments,
// IPTC in Photoshop's resource 0x0404 spread over as many APP13 segments as it needs.
std::vector<std::uint8_t> JpegWith(const std::vector<std::uint8_t>& jpeg, const Blocks& blocks);

}  // namespace lumetry::testing
