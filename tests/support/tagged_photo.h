// Photos carrying metadata, written into them with Exiv2 as a photo program would.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumetry::testing {

// Each entry an Exiv2 key ("Exif.Image.ImageDescription", "Iptc.Application2.Caption",
// "Xmp.dc.title") and its value as Exiv2 reads one from text: "lang=x-default Title" for a
// language alternative, "charset=Unicode text" for a UserComment, bytes as decimal numbers for
// an EXIF byte field. An entry named twice is given both values (two languages of a title).
struct Tags {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string comment = {};  // the JPEG comment, when not empty
};

// `jpeg` with `tags` written into it.
std::vector<std::uint8_t> TaggedPhoto(const std::vector<std::uint8_t>& jpeg, const Tags& tags);

// `text` as UTF-16 in little-endian byte order, NUL ended, written as Exiv2 reads an EXIF byte
// field: "72 0 105 0 0 0".
std::string Utf16LeBytes(const std::u16string& text);

}  // namespace lumetry::testing
