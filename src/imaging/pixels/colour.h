// Bringing pictures to sRGB with LittleCMS 2 (LoadOptions::toSrgb). Internal to the image layer;
// LittleCMS's own types stay in colour.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "imaging/image.h"

namespace lumetry::imaging {

// Converts a decoded picture to sRGB from its profile, or from Adobe RGB when it has none and
// EXIF says so, and clears the profile. Sets convertedFrom when the pixels changed, and
// colourProblem (leaving the pixels alone) when the profile cannot be used. A picture a decoder
// has converted already (convertedFrom set) is left as it is.
void ConvertToSrgb(Image& image);

// Turns rows of CMYK samples into sRGB through the photo's CMYK profile, for a decoder that
// gets CMYK from its library (the JPEG one).
class CmykToSrgb {
 public:
  // Fails, with the reason as Image::colourProblem gives it, for a profile that cannot be read
  // or is not a CMYK one. `inverted`: the samples are Adobe's, 0 for full ink.
  static Result<CmykToSrgb> For(std::span<const std::uint8_t> profile, bool inverted);

  // `cmyk` holds 4 samples a pixel, `rgb` receives 3.
  void Row(const std::uint8_t* cmyk, std::uint8_t* rgb, int width) const;
  const std::string& profileName() const { return profileName_; }

 private:
  struct Free {
    void operator()(void* transform) const;
  };
  CmykToSrgb(void* transform, std::string profileName);

  std::unique_ptr<void, Free> transform_;
  std::string profileName_;
};

}  // namespace lumetry::imaging
