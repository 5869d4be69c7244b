// A stop request ends a decode with ErrorKind::kCancelled, whichever codec is at work: at once
// when it came before, and within the decode when it comes from another thread meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/image.h"
#include "support/test_support.h"

namespace lumetry::imaging {
namespace {

using lumetry::testing::ReadFile;
using lumetry::testing::TestData;

std::pair<int, int> Third(int width, int height) {
  return {std::max(width / 3, 1), std::max(height / 3, 1)};
}

LoadOptions Stopped(std::stop_source& stop) {
  stop.request_stop();
  LoadOptions options;
  options.stop = stop.get_token();
  return options;
}

struct FamilyCase {
  std::string_view name;
  std::string_view file;
  CodecId codec;
  // The codec looks at the token inside its own work (rows, strips, reads), not only the
  // loader before and after it.
  bool looksInside;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.file; }

class StoppedBefore : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(StoppedBefore, GivesCancelled) {
  const FamilyCase& c = GetParam();
  const std::string path = TestData(c.file);
  std::stop_source stop;
  const LoadOptions options = Stopped(stop);

  for (const auto& loaded : {LoadImage(path, options), LoadImageResampled(path, options, Third)}) {
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, ErrorKind::kCancelled) << loaded.error().Message();
    EXPECT_EQ(loaded.error().path, path);
    EXPECT_EQ(loaded.error().cause, "cancelled");
  }

  // The file is one this codec takes, and unstopped it decodes.
  const std::string text = ReadFile(path);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  const Codec* codec = CodecFor(bytes);
  ASSERT_NE(codec, nullptr);
  ASSERT_EQ(codec->id, c.codec);
  const auto whole = codec->decode(bytes, {});
  ASSERT_TRUE(whole.ok()) << whole.error().Message();

  if (!c.looksInside) return;
  // Straight to the codec, past the loader's own looks at the token.
  std::vector<Result<Image>> outcomes = {codec->decode(bytes, options)};
  if (codec->decodeResampled) outcomes.push_back(codec->decodeResampled(bytes, options, Third));
  for (const auto& outcome : outcomes) {
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, ErrorKind::kCancelled) << outcome.error().Message();
    EXPECT_EQ(outcome.error().cause, "cancelled");
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachFamily, StoppedBefore,
    ::testing::Values(
        FamilyCase{"jpeg", "formats/jpeg/testorig-progressive.jpg", CodecId::kJpeg, true},
        FamilyCase{"png", "formats/png/basi6a08.png", CodecId::kPng, true},
        FamilyCase{"gif", "formats/gif/transparent.gif", CodecId::kGif, true},
        FamilyCase{"tiff", "formats/tiff/quad-tile.jpg.tiff", CodecId::kTiff, true},
        FamilyCase{"mng", "formats/mng/dispose_bgnd.mng", CodecId::kMng, true},
        FamilyCase{"jp2", "formats/jp2/test-card-lossy-tiled.jp2", CodecId::kJp2, true},
        FamilyCase{"j2k", "formats/jp2/rgb_trns_ycbc.j2k", CodecId::kJp2, true},
        FamilyCase{"webp", "formats/webp/hopper.webp", CodecId::kWebp, true},
        FamilyCase{"heif", "formats/heif/example.heic", CodecId::kHeif, false},
        FamilyCase{"bmp", "formats/bmp/rgba32.bmp", CodecId::kStb, false},
        FamilyCase{"plain_pnm", "formats/pnm/hopper_8bit_plain.pgm", CodecId::kStb, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A photo large enough that decoding it takes a good while, built once.
class StoppedDuring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Image image;
    image.width = 6000;
    image.height = 4000;
    image.channels = 3;
    image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(image.height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 6000);
    }
    jpeg_ = new std::vector<std::uint8_t>(EncodeJpeg(image, 90).value());
  }
  static void TearDownTestSuite() {
    delete jpeg_;
    jpeg_ = nullptr;
  }

  // Runs `decode` while another thread asks it to stop as soon as it is under way.
  static Result<Image> StopWhile(const std::function<Result<Image>(const LoadOptions&)>& decode) {
    std::stop_source stop;
    LoadOptions options;
    options.stop = stop.get_token();
    std::atomic<bool> started = false;
    std::jthread stopper([&] {
      started.wait(false);
      // Not a wait for a result: it only lets the decode get past its first checks, so that
      // the stop lands in the middle of the rows.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.request_stop();
    });
    started = true;
    started.notify_one();
    return decode(options);
  }

  static std::vector<std::uint8_t>* jpeg_;
};

std::vector<std::uint8_t>* StoppedDuring::jpeg_ = nullptr;

// Straight to the codec: the loader would turn a decode that finished despite the stop into
// kCancelled too, and hide a row loop that never looks at the token.
TEST_F(StoppedDuring, AJpegDecodeEndsCancelledWholeOrResampled) {
  const Codec* codec = CodecFor(*jpeg_);
  ASSERT_NE(codec, nullptr);
  ASSERT_EQ(codec->id, CodecId::kJpeg);
  ASSERT_NE(codec->decodeResampled, nullptr);
  const auto whole =
      StopWhile([&](const LoadOptions& options) { return codec->decode(*jpeg_, options); });
  const auto resampled = StopWhile(
      [&](const LoadOptions& options) { return codec->decodeResampled(*jpeg_, options, Third); });
  for (const auto* image : {&whole, &resampled}) {
    ASSERT_FALSE(image->ok()) << "decoded despite the stop";
    EXPECT_EQ(image->error().kind, ErrorKind::kCancelled) << image->error().Message();
  }
}

}  // namespace
}  // namespace lumetry::imaging
