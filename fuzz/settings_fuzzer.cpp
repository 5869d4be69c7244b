// libFuzzer entry point for the gallery's settings file (settings_input.h).
#include <cstdlib>

#include "settings_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!lumetry::fuzz::ReadSettingsAndSaveBack({data, size})) std::abort();
  return 0;
}
