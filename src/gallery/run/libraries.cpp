/*
 * Passes on the imaging code's list of codec library versions unchanged.
 */
#include "gallery/run/libraries.h"

#include "imaging/image.h"

namespace lumetry {

std::vector<std::string> CodecLibraryVersions() { return imaging::LibraryVersions(); }

}  // namespace lumetry
