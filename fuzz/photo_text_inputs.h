// The body of the fuzz target for what the photo-text reader reads from outside: a photo's
// embedded metadata, an XMP sidecar, a text sidecar and the file of texts kept between runs.
// Shared with the ordinary test that replays its saved corpus. Returns false when an input
// breaks a rule that must hold for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gallery/store/photo_texts.h"
#include "imaging/metadata/photo_text.h"

namespace lumetry::fuzz {

// A found text is what AsFoundText makes of it: UTF-8, trimmed, not empty, not a placeholder.
inline bool IsFound(const std::optional<imaging::FoundText>& found) {
  if (!found) return true;
  const auto again = imaging::AsFoundText(found->text, found->from);
  return again && again->text == found->text;
}

// Text that is empty or reads as itself: valid UTF-8, trimmed.
inline bool IsPlain(const std::string& text) {
  if (text.empty() || imaging::IsPlaceholderText(text)) return true;
  const auto again = imaging::AsFoundText(text, "");
  return again && again->text == text;
}

inline bool HoldsTexts(const imaging::PhotoText& text, bool fromReader) {
  if (!IsFound(text.title) || !IsFound(text.caption)) return false;
  if (text.taken && (text.taken->nanos < 0 || text.taken->nanos >= 1'000'000'000)) return false;
  if (!fromReader) return true;  // the rest of a kept line is taken as it was written
  if (text.taken && text.taken->shown.size() != 16) return false;
  const imaging::Exposure& e = text.exposure;
  for (const std::string* field :
       {&e.camera, &e.lens, &e.focalLength, &e.aperture, &e.shutter, &e.iso}) {
    if (!IsPlain(*field)) return false;
  }
  return true;
}

// The first byte chooses what the rest is: 0 a photo (any format: the reader sniffs it), whose
// EXIF facts for the decoder are within EXIF's own ranges, 1 an XMP sidecar, 2 a text sidecar, 3
// the file of kept texts, each of whose entries, written back as a line, reads back the same.
inline bool ReadPhotoTextForms(std::span<const std::uint8_t> data) {
  if (data.empty()) return true;
  const std::span<const std::uint8_t> rest = data.subspan(1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 4) {
    case 0: {
      const imaging::PhotoMetadata read = imaging::ReadPhotoMetadata(rest);
      if (read.exif && (read.exif->orientation < 1 || read.exif->orientation > 8 ||
                        read.exif->dotsPerInch < 0 || read.exif->dotsPerInch > 65535)) {
        return false;
      }
      return HoldsTexts(read.text, true);
    }
    case 1:
      return HoldsTexts(imaging::ReadXmpText(text), true);
    case 2:
      return HoldsTexts(imaging::ReadPlainText(text, "sidecar a.txt"), true);
    default: {
      const auto kept = ReadKeptTexts(text);
      const std::string header(text.substr(0, text.find('\n') + 1));
      for (const auto& [name, entry] : kept) {
        if (!HoldsTexts(entry.text, false)) return false;
        const std::string line = KeptTextsLine(name, entry);
        const auto again = ReadKeptTexts(header + line);
        if (again.size() != 1 || again.begin()->first != name ||
            KeptTextsLine(name, again.begin()->second) != line) {
          return false;
        }
      }
      return true;
    }
  }
}

}  // namespace lumetry::fuzz
