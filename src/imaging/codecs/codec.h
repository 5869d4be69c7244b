// One codec per file (codecs/png.cpp, jpeg/jpeg.cpp, ...), each known to the loader through a
// Codec entry. Internal to the image layer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/image.h"

namespace lumetry::imaging {

// Which codec an entry is, for code that must tell them apart (the loader, the fuzz targets);
// the display name is for people only.
enum class CodecId { kJpeg, kPng, kGif, kTiff, kMng, kJp2, kWebp, kHeif, kStb, kRaw };

struct Codec {
  CodecId id;
  std::string_view name;  // "JPEG", "PNG", ...
  // True when the first bytes of a file (at most 64; fewer for a shorter file) look like ours.
  bool (*sniff)(std::span<const std::uint8_t> head);
  // Decodes the whole file. Errors carry no path (the loader adds it). The loader looks at
  // options.stop before and after; a codec asks its DecodeWatch (decode_watch.h) inside its own
  // work wherever its library lets it, and returns the watch's Why() (cancelled, or over the
  // decode budget), never a text of its own.
  Result<Image> (*decode)(std::span<const std::uint8_t> data, const LoadOptions& options);
  // Decodes and resamples in one pass to the size `sizeFor` gives for the upright full size,
  // as decode followed by Resample would; null for codecs that have no cheaper way than that.
  Result<Image> (*decodeResampled)(std::span<const std::uint8_t> data, const LoadOptions& options,
                                   const CopySizeRule& sizeFor) = nullptr;
};

extern const Codec kJpegCodec;
extern const Codec kPngCodec;
extern const Codec kGifCodec;
extern const Codec kTiffCodec;
extern const Codec kMngCodec;
extern const Codec kJp2Codec;
extern const Codec kWebpCodec;
extern const Codec kHeifCodec;
extern const Codec kStbCodec;  // BMP, TGA, PNM, PSD, HDR, PIC through stb_image
extern const Codec kRawCodec;  // camera raw through libraw

// The codecs in the order the loader asks them. Camera raw comes last: many raw formats are
// TIFF underneath, and libraw accepts files that other codecs should see first.
std::span<const Codec* const> AllCodecs();

// The codec the loader picks for a file of these bytes (only the first 64 are looked at), or
// null when none recognises it.
const Codec* CodecFor(std::span<const std::uint8_t> data);

// Refuses sizes whose decoded pixels would exceed the budget, before anything is allocated.
// Sizes are multiplied in 64 bits, so no header can make this overflow.
Status CheckPixelBudget(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                        const LoadOptions& options);

}  // namespace lumetry::imaging
