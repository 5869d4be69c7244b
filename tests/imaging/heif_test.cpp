// HEIF and AVIF files whose pieces state sizes that disagree with the picture's are refused
// before libheif decodes them, and cheaply: libheif allocates a grid's canvas and each coded
// picture at the size they state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/image.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumetry::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Read(std::string_view relative) {
  const std::string text = lumetry::testing::ReadFile(lumetry::testing::TestData(relative));
  return Bytes(text.begin(), text.end());
}

// A 1 x 1 grid of one 64 x 64 tile making a 4 x 4 picture, with an alpha grid of the same
// shape: libheif's own encoder's layout for a picture smaller than its coding block.
Bytes Quarters() { return Read("../fuzz/corpus/heif/quarters-4x4.heic"); }

std::size_t Find(const Bytes& bytes, std::string_view what, int nth = 0) {
  auto at = bytes.begin();
  for (int i = 0;; ++i) {
    at = std::search(at, bytes.end(), what.begin(), what.end());
    if (at == bytes.end()) ADD_FAILURE() << "no " << what;
    if (i == nth || at == bytes.end()) return static_cast<std::size_t>(at - bytes.begin());
    ++at;
  }
}

void PutBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
  }
}

// The `nth` image spatial extents property says `width` x `height`.
void SetStatedSize(Bytes& bytes, int nth, std::uint32_t width, std::uint32_t height) {
  const std::size_t at = Find(bytes, "ispe", nth) + 8;
  PutBigEndian(bytes, at, width, 4);
  PutBigEndian(bytes, at + 4, height, 4);
}

// The `nth` grid header in the quarters file's idat says its canvas is `width` x `height`.
void SetGridSize(Bytes& bytes, int nth, std::uint16_t width, std::uint16_t height) {
  const std::size_t at = Find(bytes, "idat") + 4 + 8 * nth + 4;
  PutBigEndian(bytes, at, width, 2);
  PutBigEndian(bytes, at + 2, height, 2);
}

// The quarters file's first tile stream states a picture of `width` x `height`: its sequence
// parameter set keeps its length and its profile, and says so right after them.
void SetTileStreamSize(Bytes& bytes, std::uint32_t width, std::uint32_t height) {
  const std::size_t start = Find(bytes, "\x42\x01\x01\x03\x70");
  const std::size_t length = bytes.at(start - 1);  // below 256 in this file
  std::vector<bool> bits;
  const auto golomb = [&bits](std::uint32_t value) {
    const std::uint64_t coded = std::uint64_t{value} + 1;
    int width = 0;
    while (coded >> width) ++width;
    for (int i = 1; i < width; ++i) bits.push_back(false);
    for (int i = width - 1; i >= 0; --i) bits.push_back((coded >> i & 1) != 0);
  };
  golomb(0);  // sequence parameter set 0
  golomb(1);  // 4:2:0
  golomb(width);
  golomb(height);
  std::size_t at = start + 18;  // the NAL header, the layer fields and the profile
  for (std::size_t i = 0; i < bits.size(); i += 8, ++at) {
    std::uint8_t byte = 0xff;  // filled with ones: no emulation prevention to mind
    for (std::size_t b = 0; b < 8 && i + b < bits.size(); ++b) {
      if (!bits[i + b]) byte &= static_cast<std::uint8_t>(~(0x80 >> b));
    }
    bytes.at(at) = byte;
  }
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(start + length), 0xff);
}

struct Misstated {
  std::string_view name;
  std::function<Bytes()> build;
  std::string_view cause;
};

void PrintTo(const Misstated& c, std::ostream* out) { *out << c.name; }

class MisstatedSize : public ::testing::TestWithParam<Misstated> {};

TEST_P(MisstatedSize, IsRefusedBeforeDecoding) {
  const Bytes bytes = GetParam().build();
  const auto image = DecodeImage(bytes);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().cause, GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(
    Heif, MisstatedSize,
    ::testing::Values(
        // A long thin picture passes libheif's limit, which is per side, with a canvas or a
        // coded picture of almost its longer side squared.
        Misstated{"grid_canvas",
                  [] {
                    Bytes bytes = Quarters();
                    SetStatedSize(bytes, 1, 4, 32260);
                    SetGridSize(bytes, 0, 25458, 30752);
                    return bytes;
                  },
                  "HEIF data is corrupt: the grid of 25458 x 30752 pixels is larger than the "
                  "picture (4 x 32260)"},
        Misstated{"tile_stream",
                  [] {
                    Bytes bytes = Quarters();
                    SetStatedSize(bytes, 1, 4, 32260);
                    SetGridSize(bytes, 0, 4, 32260);
                    SetTileStreamSize(bytes, 4000, 32000);
                    return bytes;
                  },
                  "HEIF data is corrupt: a coded picture of 4000 x 32000 pixels for a picture "
                  "of 4 x 32260"},
        // libheif decodes the alpha plane's grid beside the picture's.
        Misstated{"alpha_grid_canvas",
                  [] {
                    Bytes bytes = Quarters();
                    SetGridSize(bytes, 1, 200, 200);
                    return bytes;
                  },
                  "HEIF data is corrupt: the grid of 200 x 200 pixels is larger than the picture "
                  "(4 x 4)"},
        // Real encoders' streams, read as they state their size.
        Misstated{"hevc_stream",
                  [] {
                    Bytes bytes = Read("formats/heif/example.heic");
                    SetStatedSize(bytes, 0, 1280, 1);
                    return bytes;
                  },
                  "HEIF data is corrupt: a coded picture of 1280 x 856 pixels for a picture of "
                  "1280 x 1"},
        Misstated{"av1_stream",
                  [] {
                    Bytes bytes = Read("formats/avif/example.avif");
                    SetStatedSize(bytes, 0, 800, 1);
                    return bytes;
                  },
                  "HEIF data is corrupt: a coded picture of 800 x 533 pixels for a picture of "
                  "800 x 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Heif, StatedSizesThatAgreeStillDecode) {
  for (const Bytes& bytes :
       {Quarters(), Read("formats/heif/example.heic"), Read("formats/avif/example.avif")}) {
    const auto image = DecodeImage(bytes);
    EXPECT_TRUE(image.ok()) << image.error().Message();
  }
}

#ifndef _WIN32
// The fuzz input that made libheif allocate a 25458 x 30752 canvas (4.7 GB) for a 4 x 32260
// picture is refused within a small fraction of the pixel budget's memory: decoded in a child,
// whose peak resident size the parent reads when it ends.
TEST(Heif, MisstatedGridIsRefusedInLittleMemory) {
  const Bytes bytes = Read("../fuzz/corpus/heif/oom-b7c1841eeca1ab8b5585893ba8152ff22125dfa1");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto image = DecodeImage(bytes);
    _exit(!image.ok() &&
                  image.error().cause.find("the grid of 25458 x 30752 pixels") != std::string::npos
              ? 0
              : 1);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused for its grid";
  EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "peak resident size, KiB";
}
#endif

}  // namespace
}  // namespace lumetry::imaging
