// The image layer: decoding photos of many formats, resampling, quarter turns and JPEG encoding.
// It knows nothing about galleries. Every call that can fail returns a Result whose Error says
// why in the user's words.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace lumetry::imaging {

// 8-bit samples, rows packed without padding: channels is 1 (grey) or 3 (RGB, in that order).
// Alpha never reaches an Image: decoders composite it over white.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;  // width * height * channels bytes

  // The photo's own size, upright, before any reduction on load. Renditions compute their size
  // from this, so a picture decoded at 1/2 or 1/4 gives the same copy size as a full decode.
  int sourceWidth = 0;
  int sourceHeight = 0;

  // The orientation tag (EXIF or TIFF numbering, 1 to 8) that was honoured on load; 1 when the
  // file has none.
  int orientation = 1;

  int dotsPerInch = 0;                   // resolution the photo states, 0 when it states none
  std::vector<std::uint8_t> iccProfile;  // the photo's colour profile, empty when it has none
  // EXIF's interoperability index says the photo is Adobe RGB ("R03"), as cameras set to Adobe
  // RGB write it instead of a profile. A profile, when there is one, says more.
  bool exifAdobeRgb = false;

  // With LoadOptions::toSrgb: the name of the profile the pixels were converted from, empty
  // when they were not; and why the photo's profile was not used, in the user's words, empty
  // when it was or there was none.
  std::string convertedFrom;
  std::string colourProblem;

  // A fault the decoder met and got past, in the user's words, e.g. a file that ends early and
  // whose picture is therefore only partly there. Empty for a sound file.
  std::string damage;

  bool empty() const { return pixels.empty(); }
  std::size_t rowBytes() const { return static_cast<std::size_t>(width) * channels; }
  std::uint8_t* row(int y) { return pixels.data() + rowBytes() * y; }
  const std::uint8_t* row(int y) const { return pixels.data() + rowBytes() * y; }
};

// What a JPEG's EXIF says of showing its pixels, as far as the decoder heeds it: the orientation
// (1 to 8, as EXIF numbers them), the resolution, and the Adobe RGB mark of its interoperability
// index. The decoder reads them from the photo's first EXIF block, and the photo-text reader from
// its own parse of the same block (ReadPhotoMetadata, metadata/photo_text.h).
struct ExifFacts {
  int orientation = 1;
  int dotsPerInch = 0;
  bool adobeRgb = false;

  friend bool operator==(const ExifFacts&, const ExifFacts&) = default;
};

struct LoadOptions {
  // Pictures whose decoded pixels would take more bytes than this are refused before anything
  // is allocated (ErrorKind::kTooLarge).
  std::uint64_t maxDecodedBytes = std::uint64_t{1} << 30;

  // Reduction on load: a decoder that can decode at 1/2, 1/4 or 1/8 (JPEG's DCT scaling) may
  // return a reduced picture as long as both its sides stay at least this long. 0 = full size.
  // The returned Image's sourceWidth/sourceHeight still give the full size.
  int minReducedWidth = 0;
  int minReducedHeight = 0;

  // With a size rule (LoadImageResampled): a decoder that can reduce on load may go as far as
  // keeping each side at least this many times the copy's own side, whatever the two above
  // say. 0 leaves the reduction to them.
  double reductionHeadroom = 0;

  // Looked at before and after the decode, and inside it wherever the codec allows: between
  // row batches (JPEG, PNG, GIF, plain-text PNM), strips or tiles (TIFF), reads of the data
  // (JPEG 2000, MNG), slices of it (WebP) and LibRaw's stages (camera raw). HEIF and stb's
  // formats are single library calls, which a stop waits for. A stop gives
  // ErrorKind::kCancelled, cause "cancelled", for every format, even when the decode had just
  // finished.
  std::stop_token stop;

  // CPU time a decode may take before it is given up with ErrorKind::kTooSlow, cause "takes too
  // long to decode": a file built to burn CPU (thousands of JPEG scans, millions of PNG chunks)
  // must not hold a run hostage. Zero (the default) derives it from the picture's pixel count,
  // with a margin no real photo comes near (decode_watch.cpp gives the formula); a positive
  // value sets it outright. Checked wherever the decoder looks at `stop`.
  std::chrono::nanoseconds decodeBudget{0};

  // Bring the picture to sRGB, which is what browsers and viewers take a picture without a
  // profile to be. A photo whose profile is not sRGB, or that has none and EXIF calls Adobe
  // RGB, is converted with LittleCMS (a CMYK JPEG row by row as it decodes, the others once
  // decoded and resampled, where it costs least), and comes out without a profile. An sRGB
  // photo loses its profile, its pixels untouched; an untagged one stays as it is. A profile
  // that cannot be read or does not fit the pixels leaves them as decoded, without the profile,
  // and Image::colourProblem says why. Off: the pixels as stored, the profile kept.
  bool toSrgb = false;

  // The photo's EXIF facts, when its metadata was read already (ReadPhotoMetadata): the JPEG
  // decoder takes them and leaves the photo's EXIF block unread, so that a photo's EXIF is parsed
  // once. Other formats, which read their orientation with their own library, ignore them.
  std::optional<ExifFacts> exif;
};

// Decodes the photo at `path`. The format is found from the file's first bytes, never from its
// name. Orientation tags (EXIF, TIFF) are applied, so the picture comes out upright. Only regular
// files are opened: a FIFO or a device is refused without being read. A file that no decoder
// accepts gives "Decode: Unknown or wrong format" (ErrorKind::kUnknownFormat).
Result<Image> LoadImage(const std::string& path, const LoadOptions& options = {});

// Same as LoadImage for bytes already in memory; errors carry no path.
Result<Image> DecodeImage(std::span<const std::uint8_t> data, const LoadOptions& options = {});

// Gives the size (width, height) of a copy for a picture of the given upright full size.
using CopySizeRule = std::function<std::pair<int, int>(int fullWidth, int fullHeight)>;

// LoadImage followed by Resample to the size `sizeFor` gives, in one pass where the format
// allows: a JPEG that shrinks is resampled row by row as it decodes, so only a few decoded rows
// are held at a time. Fails like either step; the copy size is checked before decoding. A stop
// request is honoured as in LoadImage, and also before the resampling.
Result<Image> LoadImageResampled(const std::string& path, const LoadOptions& options,
                                 const CopySizeRule& sizeFor);

// Reads the whole photo at `path` as LoadImage does: only a regular file, never a FIFO or a
// device, and none larger than a photo we could decode.
Result<std::vector<std::uint8_t>> ReadPhotoFile(const std::string& path);

// LoadImageResampled for the bytes of the photo at `path`, already read with ReadPhotoFile;
// `path` only names the photo in errors.
Result<Image> DecodeImageResampled(std::span<const std::uint8_t> data, const std::string& path,
                                   const LoadOptions& options, const CopySizeRule& sizeFor);

// Resamples `source` to exactly width x height, each axis on its own: an axis that shrinks goes
// through a Lanczos-3 filter stretched to the ratio, each result held between the lightest and
// darkest samples under the filter's central lobe (no halo at hard edges); one that grows (or
// keeps its size) is linear between neighbours. Fails for a width or height below 1.
Result<Image> Resample(const Image& source, int width, int height);

// Quarter turns, counter-clockwise (left) and clockwise (right); pixels are copied exactly.
Image RotateLeft(const Image& source);
Image RotateRight(const Image& source);

// Encodes baseline JPEG: quality clamped to 1..100, standard Huffman tables, 4:2:0 for colour,
// one component for grey, JFIF density from dotsPerInch (else 96 dpi), the ICC profile if any,
// no EXIF and no comment.
Result<std::vector<std::uint8_t>> EncodeJpeg(const Image& image, int quality);

// Encodes the same copy as lossy WebP or AVIF, at settings chosen from `jpegQuality` (the JPEG
// quality of the copies, clamped to 1..100) and the copy's size so that it is about as close to
// the picture as the JPEG copy, by butteraugli; encoders/webp_avif.cpp gives the bytes that
// costs. Any size from 1 x 1, colour or grey; no alpha, no profile (sRGB), no EXIF or XMP; one
// thread.
Result<std::vector<std::uint8_t>> EncodeWebp(const Image& image, int jpegQuality);
Result<std::vector<std::uint8_t>> EncodeAvif(const Image& image, int jpegQuality);

// What a JPEG's header says, read without decoding the picture. Only a regular file is read.
struct JpegHeader {
  int width = 0;  // as stored, before any orientation tag is honoured
  int height = 0;
  bool progressive = false;
};
Result<JpegHeader> ReadJpegHeader(const std::string& path);

// The width and height a JPEG states in its header (ReadJpegHeader).
Result<std::pair<int, int>> ReadJpegSize(const std::string& path);

// Names what makes a copy's pixels and bytes besides its settings: the revision of the
// resampler, the colour step and the encoder, and the versions of the JPEG library and
// LittleCMS. It changes whenever a copy made from the
// same photo with the same settings could come out different.
std::string CopyMakerStamp();

// Names and run-time versions of the codec libraries linked in, e.g. "libpng 1.6.39".
std::vector<std::string> LibraryVersions();

}  // namespace lumetry::imaging
