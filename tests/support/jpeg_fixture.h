// JPEGs that the tests and the benchmarks make for themselves, through libjpeg.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <vector>

namespace lumetry::testing {

// A JPEG of width x height pixels, `components` samples each in `space`, made in memory.
// `configure` changes what libjpeg's defaults do not suit (quality, sampling, a scan script,
// which must outlive the call); `fill` writes row y; `profile`, when given, is embedded.
// libjpeg's default error handler ends the program, which a picture of the caller's own making
// never meets.
std::vector<std::uint8_t> CompressedJpeg(
    int width, int height, int components, J_COLOR_SPACE space,
    const std::function<void(jpeg_compress_struct&)>& configure,
    const std::function<void(int y, JSAMPLE* row)>& fill,
    const std::vector<std::uint8_t>& profile = {});

}  // namespace lumetry::testing
