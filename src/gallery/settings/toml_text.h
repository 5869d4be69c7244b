// The TOML text of a settings file as toml++ reads it: refused before toml++ sees it when it
// nests too deep, and its places as lines.
#pragma once

#include <toml++/toml.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumetry {

// "line N", of the start of `where`.
std::string LineOf(const toml::source_region& where);

// The table `text`, the file at `path`, holds; the error names the line and what is wrong.
Result<toml::table> Parse(const std::string& path, std::string_view text);

}  // namespace lumetry
