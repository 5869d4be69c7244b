// What the front ends may show about the libraries the core reads photos with.
#pragma once

#include <string>
#include <vector>

namespace lumetry {

// Names and run-time versions of the codec libraries the copies are made with, e.g.
// "libpng 1.6.39", for an About box or a --version line.
std::vector<std::string> CodecLibraryVersions();

}  // namespace lumetry
