// Placeholder until the codecs report their library versions.
#include "imaging/image.h"

namespace lumetry::imaging {

std::vector<std::string> LibraryVersions() { return {}; }

}  // namespace lumetry::imaging
