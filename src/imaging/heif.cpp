// Placeholder until this codec is written: it recognises no file.
#include "imaging/codec.h"

namespace lumetry::imaging {
namespace {
bool Sniff(std::span<const std::uint8_t>) { return false; }
Result<Image> Decode(std::span<const std::uint8_t>, const LoadOptions&) {
  return Error{"", "", "Decode: Unknown or wrong format", ErrorKind::kUnknownFormat};
}
}  // namespace

const Codec kHeifCodec = {"HEIF", Sniff, Decode};

}  // namespace lumetry::imaging
