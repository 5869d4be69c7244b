// The body of every decoder fuzz target, shared with the ordinary test that replays the saved
// corpus: decode the input with one codec family only, within a small pixel budget.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "imaging/codecs/codec.h"
#include "imaging/image.h"

namespace lumetry::fuzz {

// Fuzz family (the corpus folder name) and the codec it exercises.
struct Family {
  std::string_view folder;
  imaging::CodecId codec;
};

inline constexpr Family kFamilies[] = {
    {"jpeg", imaging::CodecId::kJpeg}, {"png", imaging::CodecId::kPng},
    {"gif", imaging::CodecId::kGif},   {"tiff", imaging::CodecId::kTiff},
    {"mng", imaging::CodecId::kMng},   {"jp2", imaging::CodecId::kJp2},
    {"webp", imaging::CodecId::kWebp}, {"heif", imaging::CodecId::kHeif},
    {"stb", imaging::CodecId::kStb},   {"raw", imaging::CodecId::kRaw},
};

// Reads every byte of the outcome, so that uninitialised pixels would show under
// MemorySanitizer.
inline void Touch(const Result<imaging::Image>& image) {
  if (image) {
    unsigned sum = 0;
    for (const std::uint8_t sample : image->pixels) sum += sample;
    for (const std::uint8_t byte : image->iccProfile) sum += byte;
    volatile unsigned keep = sum;
    (void)keep;
  } else {
    volatile std::size_t keep = image.error().cause.size();
    (void)keep;
  }
}

// The decodes the fuzz targets make of `data`, which the loader hands to `codec`: DecodeImage,
// and for a codec that can resample as it decodes, that too, to a third of the size, as the
// medium copies are. Each outcome goes to `see`, in that order.
template <typename See>
void DecodeEachWay(const imaging::Codec& codec, std::span<const std::uint8_t> data, See see) {
  imaging::LoadOptions options;
  options.maxDecodedBytes = 16u << 20;  // big pictures only find timeouts, not bugs
  see(imaging::DecodeImage(data, options));
  if (codec.decodeResampled) {
    see(codec.decodeResampled(data, options, [](int width, int height) {
      return std::pair(std::max(width / 3, 1), std::max(height / 3, 1));
    }));
  }
}

// Decodes `data` each way (DecodeEachWay) when the family's codec is the one the loader would
// pick for it; other inputs are skipped, so each target stays on its own codec. Returns false
// only when no family is called `folder`.
inline bool DecodeOne(std::string_view folder, std::span<const std::uint8_t> data) {
  const auto family = std::find_if(std::begin(kFamilies), std::end(kFamilies),
                                   [&](const Family& f) { return f.folder == folder; });
  if (family == std::end(kFamilies)) return false;
  const imaging::Codec* codec = imaging::CodecFor(data);
  if (!codec || codec->id != family->codec) return true;
  DecodeEachWay(*codec, data, Touch);
  return true;
}

}  // namespace lumetry::fuzz
