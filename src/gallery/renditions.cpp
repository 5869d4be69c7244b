#include "gallery/renditions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "gallery/gallery_settings.h"
#include "gallery/photo_identity.h"
#include "imaging/image.h"

namespace lumetry {
namespace {

using imaging::Image;

// How much larger than the copy a JPEG is decoded, on each side, before the resampler takes
// over. libjpeg's reduced decode is soft, and the Lanczos filter needs some picture left to
// work on: on the landscape photos of the benchmark set, 1.5 times the copy's own size gives
// 39.93 dB against 39.82 for 1.35, close to the best of the other tools. The size rule is
// known once the header is read, so the headroom applies to the copy's own width and height.
// Measured with bench/compare.sh and lumetry-psnr.
constexpr double kReductionHeadroom = 1.5;

constexpr std::string_view kMedium = "the medium copy";
constexpr std::string_view kSmall = "the small copy";

std::string NormalisedPath(std::string_view path) {
  return CollapseSeparatorRuns(TrimWhitespace(ToLowerAscii(path)));
}

// A problem with one of the two copies, naming the copy before what went wrong, so that the
// report reads "a.jpg: the medium copy: cannot write: No space left on device".
Error CopyProblem(std::string_view copy, Error problem) {
  problem.what = problem.what.empty() ? std::string(copy) : std::string(copy) + ": " + problem.what;
  return problem;
}

// Encodes `copy` and writes it to `path` as `order` says: where no file is, or over the copy
// `order` names, and never over a file that appeared or changed meanwhile.
std::optional<Error> WriteCopy(std::string_view which, const Image& copy, const std::string& path,
                               int quality, const CopyOrder& order,
                               const BeforePlacing& beforePlacing) {
  auto bytes = imaging::EncodeJpeg(copy, quality);
  if (!bytes) return CopyProblem(which, Error{path, "cannot encode", bytes.error().cause});
  auto written = order.replacing
                     ? ReplaceFileIfUnchanged(path, *bytes, *order.replacing, beforePlacing)
                     : WriteNewFile(path, *bytes, beforePlacing);
  if (!written) return CopyProblem(which, written.error());
  return std::nullopt;
}

Error Cancelled(const std::string& photoPath) {
  return Error{photoPath, "not copied", std::string(kCancelledText), ErrorKind::kCancelled};
}

}  // namespace

Turn TurnFor(const RotationLists& rotations, std::string_view photoPath) {
  const bool left = IsInRotationList(rotations.left, photoPath);
  const bool right = IsInRotationList(rotations.right, photoPath);
  if (left == right) return Turn::kNone;
  return left ? Turn::kLeft : Turn::kRight;
}

std::string_view CopyFolder(CopyKind kind) {
  return kind == CopyKind::kMedium ? "medium" : "small";
}

std::string CopyPath(const std::string& directory, CopyKind kind, const std::string& name) {
  return directory + kSeparator + std::string(CopyFolder(kind)) + kSeparator + name;
}

bool IsInRotationList(const std::vector<std::string>& list, std::string_view photoPath) {
  if (list.empty()) return false;
  const std::string photo = NormalisedPath(photoPath);
  for (const std::string& entry : list) {
    if (NormalisedPath(entry) == photo) return true;
  }
  return false;
}

std::pair<int, int> CopySize(unsigned width, unsigned height, unsigned target) {
  if (width == 0 || height == 0) return {0, 0};
  const double ratio = static_cast<double>(height) / width;
  if (ratio < 1) return {static_cast<int>(target), static_cast<int>(target * ratio)};
  const double across = static_cast<double>(width) / height;
  return {static_cast<int>(target * across), static_cast<int>(target)};
}

RenditionOutcome MakeRenditions(const std::string& directory, const std::string& name,
                                const RenditionSettings& settings, const RotationLists& rotations,
                                std::stop_token stop) {
  CopyOrders orders;
  orders.medium.make = !PathExists(CopyPath(directory, CopyKind::kMedium, name));
  orders.small.make = !PathExists(CopyPath(directory, CopyKind::kSmall, name));
  return MakeCopies(directory, name, settings, TurnFor(rotations, directory + kSeparator + name),
                    orders, stop);
}

std::pair<int, int> CopySizeFor(CopyKind kind, int fullWidth, int fullHeight,
                                const RenditionSettings& settings, Turn turn) {
  auto size = CopySize(static_cast<unsigned>(std::max(fullWidth, 0)),
                       static_cast<unsigned>(std::max(fullHeight, 0)),
                       static_cast<unsigned>(std::max(settings.mediumWidth, 0)));
  if (turn != Turn::kNone) std::swap(size.first, size.second);
  if (kind == CopyKind::kSmall) {
    size = CopySize(static_cast<unsigned>(size.first), static_cast<unsigned>(size.second),
                    static_cast<unsigned>(std::max(settings.smallWidth, 0)));
  }
  return size;
}

RenditionOutcome MakeCopies(const std::string& directory, const std::string& name,
                            const RenditionSettings& settings, Turn turn, const CopyOrders& orders,
                            std::stop_token stop) {
  const std::string photoPath =
      (orders.photoFolder.empty() ? directory : orders.photoFolder) + kSeparator + name;
  const std::string mediumPath = CopyPath(directory, CopyKind::kMedium, name);
  const std::string smallPath = CopyPath(directory, CopyKind::kSmall, name);

  RenditionOutcome outcome;
  if (!orders.medium.make && !orders.small.make) return outcome;
  outcome.processed = true;

  if (stop.stop_requested()) {
    outcome.problems.push_back(Cancelled(photoPath));
    return outcome;
  }

  imaging::LoadOptions options;
  options.reductionHeadroom = kReductionHeadroom;
  options.stop = stop;
  options.toSrgb = !settings.keepProfile;
  // The medium picture is made even when only the small copy is missing: the small copy is
  // always a reduction of the medium one as turned, never of the photo itself. It is sized from
  // the photo's upright full size, whatever size the decoder reduced it to.
  bool sizeImpossible = false;
  auto sizeFor = [&](int fullWidth, int fullHeight) {
    const auto size = CopySize(static_cast<unsigned>(fullWidth), static_cast<unsigned>(fullHeight),
                               static_cast<unsigned>(std::max(settings.mediumWidth, 0)));
    sizeImpossible = size.first < 1 || size.second < 1;
    return size;
  };
  // The stamp comes before the bytes: should the photo change while it is read, the record
  // keeps the older stamp, and the next look at the photo sees the change.
  const std::optional<FileStamp> photoStamp = TargetStampOf(photoPath);
  auto bytes = imaging::ReadPhotoFile(photoPath);
  if (!bytes) {
    outcome.problems.push_back(bytes.error());
    return outcome;
  }
  auto medium = imaging::DecodeImageResampled(*bytes, photoPath, options, sizeFor);
  if (!medium) {
    if (sizeImpossible) {
      outcome.problems.push_back(CopyProblem(kMedium, Error{mediumPath, "", medium.error().cause}));
    } else if (medium.error().kind == ErrorKind::kCancelled) {
      outcome.problems.push_back(Cancelled(photoPath));
    } else {
      outcome.problems.push_back(medium.error());
    }
    return outcome;
  }
  MadeCopy made;
  made.photo = photoStamp.value_or(FileStamp{});
  made.photoHash = PhotoHash(*bytes);
  made.orientation = medium->orientation;
  outcome.text = imaging::ReadPhotoText(*bytes);
  bytes = std::vector<std::uint8_t>{};
  auto noted = [&](CopyKind kind) -> BeforePlacing {
    if (!orders.beforePlacing) return {};
    return [&, kind](const FileStamp& copy) {
      MadeCopy told = made;
      told.kind = kind;
      told.copy = copy;
      return orders.beforePlacing(told);
    };
  };

  // The copies of a damaged photo are still made, from what could be decoded; the report names
  // the photo so that its owner can replace it and remake the copies.
  if (!medium->damage.empty()) outcome.problems.push_back(Error{photoPath, "", medium->damage});
  // Likewise a profile that could not be used: the copies show the colours as stored.
  if (!medium->colourProblem.empty()) {
    outcome.problems.push_back(
        Error{photoPath, "", medium->colourProblem + "; the copies are made without it"});
  }
  outcome.convertedFrom = medium->convertedFrom;
  if (turn == Turn::kLeft) *medium = imaging::RotateLeft(*medium);
  if (turn == Turn::kRight) *medium = imaging::RotateRight(*medium);

  const int quality = JpegQualityFor(settings.qualityStep);
  if (orders.medium.make) {
    if (auto problem = WriteCopy(kMedium, *medium, mediumPath, quality, orders.medium,
                                 noted(CopyKind::kMedium))) {
      outcome.problems.push_back(*problem);
    }
  }
  if (orders.small.make) {
    const auto [width, height] =
        CopySize(static_cast<unsigned>(medium->width), static_cast<unsigned>(medium->height),
                 static_cast<unsigned>(std::max(settings.smallWidth, 0)));
    auto small = imaging::Resample(*medium, width, height);
    if (!small) {
      outcome.problems.push_back(CopyProblem(kSmall, Error{smallPath, "", small.error().cause}));
    } else if (auto problem = WriteCopy(kSmall, *small, smallPath, quality, orders.small,
                                        noted(CopyKind::kSmall))) {
      outcome.problems.push_back(*problem);
    }
  }
  return outcome;
}

}  // namespace lumetry
