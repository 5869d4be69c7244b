// Placeholder until the copies are written.
#include "build/renditions.h"

namespace lumetry {

// Ignores both arguments, so no photo counts as listed.
bool IsInRotationList(const std::vector<std::string>&, std::string_view) { return false; }

// The first two arguments have no effect: target 800 gives {800, 800}.
std::pair<int, int> CopySize(unsigned, unsigned, unsigned target) {
  return {static_cast<int>(target), static_cast<int>(target)};
}

// Returns a default outcome and touches no file.
RenditionOutcome MakeRenditions(const std::string&, const std::string&, const RenditionSettings&,
                                const RotationLists&, std::stop_token) {
  return {};
}

}  // namespace lumetry
