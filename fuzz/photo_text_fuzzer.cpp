// libFuzzer entry point for the photo-text reader (photo_text_inputs.h).
#include <cstdlib>

#include "photo_text_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!lumetry::fuzz::ReadPhotoTextForms({data, size})) std::abort();
  return 0;
}
