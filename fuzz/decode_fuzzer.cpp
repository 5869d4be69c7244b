// libFuzzer entry point for one decoder family; LUMETRY_FUZZ_FAMILY names it ("png", "tiff", ...).
#include <cstdlib>

#include "decode_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!lumetry::fuzz::DecodeOne(LUMETRY_FUZZ_FAMILY, {data, size})) std::abort();
  return 0;
}
