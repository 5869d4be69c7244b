// What a photo says about itself in its metadata (EXIF, IPTC, XMP): a title and a caption, the
// time it was taken, the camera's exposure, and whether it holds a position. Read with Exiv2
// from bytes already in memory; never from the pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "imaging/image.h"

namespace lumetry::imaging {

// When a photo was taken, as its camera wrote it.
struct TakenAt {
  // Seconds since 1970-01-01 00:00:00, and the nanoseconds past them. With a known offset from
  // UTC, an instant; without one, the camera's clock read as if it were UTC.
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  std::string shown;  // "2024-06-01 12:34", the camera's local time

  friend bool operator==(const TakenAt&, const TakenAt&) = default;
};

// One text found in the metadata, and where: "XMP dc:title", "IPTC Caption-Abstract", ...
struct FoundText {
  std::string text;  // valid UTF-8, trimmed; never empty
  std::string from;
};

// The camera's settings for the photo, each as shown ("50 mm", "f/2.8", "1/250 s", "ISO 400");
// empty where the photo does not say.
struct Exposure {
  std::string camera;
  std::string lens;
  std::string focalLength;
  std::string aperture;
  std::string shutter;
  std::string iso;

  bool empty() const {
    return camera.empty() && lens.empty() && focalLength.empty() && aperture.empty() &&
           shutter.empty() && iso.empty();
  }
};

struct PhotoText {
  std::optional<FoundText> title;
  std::optional<FoundText> caption;
  std::optional<TakenAt> taken;
  Exposure exposure;
  bool hasPosition = false;  // a GPS latitude and longitude
};

// Reads `bytes`, a whole photo file or at least its start up to the pixels. Where a text comes
// from, the first found wins:
//   title:   XMP dc:title (its x-default language, else the first), IPTC Object Name, IPTC
//            Headline, EXIF XPTitle;
//   caption: XMP dc:description, IPTC Caption-Abstract, EXIF ImageDescription, EXIF XPComment,
//            EXIF UserComment.
// IPTC text is UTF-8 where the record says so, or where it is valid UTF-8, else Latin-1. Texts
// that cameras write in place of a caption ("OLYMPUS DIGITAL CAMERA", blanks) are not texts.
// Metadata that cannot be read gives nothing; this never throws.
//
// The metadata is read only as the format the decoders' content sniff finds (codecs/codec.h): a
// file of another format, or of one whose metadata is not read (GIF, MNG, HEIF, BMP, ...), gives
// nothing. Like a decode, the read is given up, with nothing, on `stop` or once it has taken a
// decode's CPU time for a header (decode_watch.h). Metadata blocks larger than a JPEG segment
// holds are not parsed whole (metadata_blocks.h): such an XMP packet gives its title and
// description as a sidecar's does, such an IPTC block (no real photo has one) is left out.
PhotoText ReadPhotoText(std::span<const std::uint8_t> bytes, std::stop_token stop = {});

// What a photo's metadata says: its texts, and for a JPEG whose EXIF Exiv2 read, the facts the
// decoder would otherwise read from the same block (LoadOptions::exif). Nothing of those where
// Exiv2 found no EXIF, gave up on the photo or was stopped: the decoder then reads the block
// itself, as only it can make out a block too damaged for Exiv2.
struct PhotoMetadata {
  PhotoText text;
  std::optional<ExifFacts> exif;
};

// ReadPhotoText, with the EXIF facts of the same parse: a photo's metadata read once, for its
// texts and its decode.
PhotoMetadata ReadPhotoMetadata(std::span<const std::uint8_t> bytes, std::stop_token stop = {});

// The title and caption of an XMP packet on its own, such as a sidecar file holds.
PhotoText ReadXmpText(std::string_view packet);

// `text` as a found text: blanks off both ends, read as UTF-8 or, where it is not valid UTF-8,
// as Latin-1. Nothing for a text that says nothing: blank, or a placeholder.
std::optional<FoundText> AsFoundText(std::string_view text, std::string_view from);

// The title and caption of a plain-text file, such as a sidecar: its first line the title, the
// rest the caption, each found by AsFoundText as from `from`. After a byte-order mark the file
// is UTF-16 in the byte order it gives (a lone surrogate becomes U+FFFD, a NUL ends the text),
// or UTF-8.
PhotoText ReadPlainText(std::string_view file, std::string_view from);

// True for a text a camera or program writes by itself where a caption would go: a camera's
// placeholder, or a program's stamp ("Optimized by JPEGmini 3.14", "CREATOR: gd-jpeg ...").
bool IsPlaceholderText(std::string_view text);

// The version of Exiv2 in use, for --version.
std::string MetadataLibraryVersion();

}  // namespace lumetry::imaging
