/*
 * Writes metadata into a JPEG through Exiv2 without touching the disk, and spells UTF-16 text as
 * the decimal bytes that such metadata values are given in. The prefix of a key decides which of
 * Exiv2's three collections receives it.
 */
#include "support/tagged_photo.h"

#include <exiv2/exiv2.hpp>
#include <stdexcept>

namespace lumetry::testing {

std::vector<std::uint8_t> TaggedPhoto(const std::vector<std::uint8_t>& jpeg, const Tags& tags) {
  auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
  image->readMetadata();
  for (const auto& [key, value] : tags.entries) {
    if (key.starts_with("Exif.")) {
      image->exifData()[key] = value;
    } else if (key.starts_with("Iptc.")) {
      image->iptcData()[key] = value;
    } else if (key.starts_with("Xmp.")) {
      image->xmpData()[key] = value;
    } else {
      throw std::invalid_argument("no such kind of metadata: " + key);
    }
  }
  if (!tags.comment.empty()) image->setComment(tags.comment);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  // The new file is in the image's own Io object, not in `jpeg`; opening it starts the read at its
  // first byte.
  io.open();
  std::vector<std::uint8_t> out(io.size());
  io.read(out.data(), static_cast<long>(out.size()));
  io.close();
  return out;
}

std::string Utf16LeBytes(const std::u16string& text) {
  std::string out;
  for (const char16_t unit : text) {
    // The euro sign, 0x20AC, becomes "172 32 ".
    out += std::to_string(unit & 0xff) + " " + std::to_string(unit >> 8) + " ";
  }
  return out + "0 0";
}

}  // namespace lumetry::testing
