// The XMP packets and IPTC blocks in a photo's container, bounded before Exiv2 reads them.
// Internal to the image layer (photo_text.cpp).
//
// Exiv2 reads a container through its input, where the photo-text reader can stop it, but parses
// each metadata block it finds in memory, in one call: its XMP toolkit compares every property
// with each one before it in its schema or struct, and IptcData::add each dataset that may occur
// once with every dataset before it, so a block costs the square of its size (a megabyte of
// either, seconds; a hundred, hours), with no read in between to stop at. So, before Exiv2 sees
// a photo, its container is walked the way Exiv2 walks it (chunks, segments, boxes, resources,
// the first directory of each TIFF structure), and every XMP packet or IPTC block larger than
// kMetadataBlockLimit is hidden from Exiv2 in a copy of the photo: a few bytes of what names or
// counts it are changed (a chunk's type, a box's UUID, an entry's count, ...), nothing moves,
// and the container parses as before with that block left out. An EXIF block that is larger is
// a TIFF structure of its own, walked in turn for the XMP and IPTC in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "imaging/codecs/codec.h"

namespace lumetry::imaging {

// The most bytes of XMP or IPTC handed to Exiv2 for one parse in memory: what one JPEG segment
// holds (its length field's largest value). A JPEG keeps its XMP packet in one segment (the
// extension Adobe's JPEG form adds past it Exiv2 does not read), and its IPTC in practice too, so
// every camera and program writes them to fit, and the same blocks copied into another format
// fit as well; Exiv2 parses such a block in a few hundredths of a second. Larger XMP occurs where
// programs keep history or settings in it (Photoshop's document ancestors, a raw developer's
// masks); its title and description are read from the packet cut down to them, as a sidecar's
// are, and nothing else is read from it here. IPTC is never that large in a real photo (its
// captions end at 2,000 bytes, its keywords at 64); a larger block is left out, and the photo's
// EXIF and XMP still read. The bound holds for what Exiv2 takes as one block: the Photoshop
// segments of a JPEG joined, and the XMP packets of one TIFF directory together.
inline constexpr std::size_t kMetadataBlockLimit = 0xffff;

// An XMP packet hidden from Exiv2, as the photo stores it: the packet itself, or (in a PNG text
// chunk) compressed with zlib, or in hex after a header (ImageMagick's "Raw profile type xmp").
struct HiddenXmp {
  std::span<const std::uint8_t> stored;
  bool deflated = false;
  bool hex = false;
};

struct BoundedPhoto {
  // The photo with its large blocks hidden; empty when it has none, and Exiv2 reads the photo.
  std::vector<std::uint8_t> copy;
  std::vector<HiddenXmp> xmp;  // in the order of the file
};

// Walks the container of a photo that `codec` sniffed as its own, in time and memory linear in
// the photo's size; a walk that meets damage stops there, as Exiv2 then stops (or fails) too.
BoundedPhoto BoundMetadataBlocks(CodecId codec, std::span<const std::uint8_t> photo);

// The packet of `hidden`, inflated and its hex read; nothing when Exiv2 would not read it either
// (damaged, or inflating to more than Exiv2 allows), or once `stop` says so, which is asked
// between pieces of the work.
std::optional<std::vector<std::uint8_t>> UnpackHiddenXmp(const HiddenXmp& hidden,
                                                         const std::function<bool()>& stop);

}  // namespace lumetry::imaging
