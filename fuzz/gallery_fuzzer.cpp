// libFuzzer entry point for a gallery input; LUMETRY_FUZZ_INPUT names it ("record", "albums",
// "filter").
#include <cstdlib>
#include <string_view>

#include "gallery_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kInput = LUMETRY_FUZZ_INPUT;
  const std::span<const std::uint8_t> bytes(data, size);
  const bool held = kInput == "record"   ? lumetry::fuzz::ReadRecordInPieces(bytes)
                    : kInput == "albums" ? lumetry::fuzz::ReadAlbumListAndWriteBack(bytes)
                                         : lumetry::fuzz::MatchFilter(bytes);
  if (!held) std::abort();
  return 0;
}
