// The body of every decoder fuzz target, shared with the ordinary test that replays the saved
// corpus: decode the input with one codec family only, within a small pixel budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/codec.h"
#include "imaging/image.h"

namespace lumetry::fuzz {

// Fuzz family (the corpus folder name) and the codec it exercises.
struct Family {
  std::string_view folder;
  std::string_view codec;
};

inline constexpr Family kFamilies[] = {
    {"jpeg", "JPEG"},      {"png", "PNG"},        {"gif", "GIF"},   {"tiff", "TIFF"}, {"mng", "MNG"},
    {"jp2", "JPEG 2000"},  {"webp", "WebP"}, {"heif", "HEIF"}, {"stb", "BMP/TGA/PNM/PSD/HDR/PIC"},
    {"raw", "camera raw"},
};

// Decodes `data` through DecodeImage when the family's codec is the one the loader would pick
// for it; other inputs are skipped, so each target stays on its own codec. Reads every output
// byte, so that uninitialised pixels would show under MemorySanitizer. Returns false only when
// the codec named by `folder` does not exist.
inline bool DecodeOne(std::string_view folder, std::span<const std::uint8_t> data) {
  std::string_view codecName;
  for (const Family& family : kFamilies) {
    if (family.folder == folder) codecName = family.codec;
  }
  const auto head = data.first(std::min<std::size_t>(data.size(), 64));
  const imaging::Codec* chosen = nullptr;
  for (const imaging::Codec* codec : imaging::AllCodecs()) {
    if (codec->sniff(head)) {
      chosen = codec;
      break;
    }
  }
  bool known = false;
  for (const imaging::Codec* codec : imaging::AllCodecs()) known |= codec->name == codecName;
  if (!known) return false;
  if (!chosen || chosen->name != codecName) return true;

  imaging::LoadOptions options;
  options.maxDecodedBytes = 16u << 20;  // big pictures only find timeouts, not bugs
  const auto image = imaging::DecodeImage(data, options);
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
  return true;
}

}  // namespace lumetry::fuzz
