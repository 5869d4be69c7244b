// The record of one gallery job: where the photos are, which to take, how large and how good
// the copies are, and what the page looks like.
#pragma once

#include <string>

namespace lumetry {

struct GallerySettings {
  std::string sourceDirectory;      // held as typed; paths built from it collapse separator runs
  std::string fileFilter = "*.jpg";  // wildcard pattern for the photo names
  std::string title;
  std::string description;
  int resizePhotos = 1;  // 1: make the copies; anything else: only rewrite the page
  int templateIndex = 0;
  std::string templateName;  // chooses the page writer; empty or unknown gives "Simple"
  int columns = 5;
  int smallWidth = 100;   // longer side of a small copy, pixels
  int mediumWidth = 600;  // longer side of a medium copy, pixels
  int qualityStep = 5;    // JPEG quality is qualityStep + 90
  bool rowsPerPageEnabled = false;
  int rowsPerPage = 5;

  // The values a user starts from: the record's defaults brought to what the form shows on
  // start and after File > New (the first template, medium copies of 500).
  static GallerySettings StartValues() {
    GallerySettings settings;
    settings.templateIndex = 0;
    settings.templateName = "LightBox2";
    settings.mediumWidth = 500;
    return settings;
  }
};

// The five page templates in the order the form lists them.
inline constexpr const char* kTemplateNames[] = {
    "LightBox2", "LightBox2Simple", "LightBox2Slideshow", "LightBox2SlideshowSimple", "Simple"};

}  // namespace lumetry
