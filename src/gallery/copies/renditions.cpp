#include "gallery/copies/renditions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_identity.h"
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

// The bytes of `copy` in `format`.
Result<std::vector<std::uint8_t>> Encode(CopyFormat format, const Image& copy, int quality) {
  return format == CopyFormat::kWebp   ? imaging::EncodeWebp(copy, quality)
         : format == CopyFormat::kAvif ? imaging::EncodeAvif(copy, quality)
                                       : imaging::EncodeJpeg(copy, quality);
}

// Writes `bytes` to `path` as `order` says: where no file is, or over the copy `order` names,
// and never over a file that appeared or changed meanwhile.
std::optional<Error> PlaceCopy(std::string_view which, const std::vector<std::uint8_t>& bytes,
                               const std::string& path, const CopyOrder& order,
                               const BeforePlacing& beforePlacing) {
  auto written = order.replacing
                     ? ReplaceFileIfUnchanged(path, bytes, *order.replacing, beforePlacing)
                     : WriteNewFile(path, bytes, beforePlacing);
  if (!written) return CopyProblem(which, written.error());
  return std::nullopt;
}

// Whether a copy of `bytes` in another format than JPEG is worth offering beside the JPEG copy
// of its size at `jpegPath`: only a smaller one is. Where that copy is missing or empty there is
// nothing to weigh it against, and the copy is kept.
bool WorthKeeping(const std::vector<std::uint8_t>& bytes, const std::string& jpegPath) {
  const auto jpeg = StampOf(jpegPath);
  return !jpeg || jpeg->size <= 0 || static_cast<std::int64_t>(bytes.size()) < jpeg->size;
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

std::string_view FormatName(CopyFormat format) {
  switch (format) {
    case CopyFormat::kWebp:
      return "webp";
    case CopyFormat::kAvif:
      return "avif";
    default:
      return "jpeg";
  }
}

std::optional<CopyFormat> FormatNamed(std::string_view name) {
  for (const CopyFormat format : kCopyFormats) {
    if (name == FormatName(format)) return format;
  }
  return std::nullopt;
}

const std::vector<CopyKind>& AllCopyKinds() {
  static const std::vector<CopyKind> all = [] {
    std::vector<CopyKind> kinds(std::begin(kCopyKinds), std::end(kCopyKinds));
    for (const CopyFormat format : kCopyFormats) {
      for (int density = 1; density <= kMaxDensity; ++density) {
        for (const bool small : {false, true}) {
          const CopyKind kind{small, density, format};
          if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
        }
      }
    }
    return kinds;
  }();
  return all;
}

namespace {

// The kind's place in AllCopyKinds, worked out rather than looked for: the record is sorted by
// it. A kind that is none of them comes after them all.
std::size_t IndexOf(const CopyKind& kind) {
  const auto format = static_cast<std::size_t>(kind.format);
  if (kind.density < 1 || kind.density > kMaxDensity || format >= std::size(kCopyFormats)) {
    return AllCopyKinds().size();
  }
  return (format * kMaxDensity + static_cast<std::size_t>(kind.density - 1)) * 2 + kind.small;
}

}  // namespace

bool operator<(const CopyKind& a, const CopyKind& b) { return IndexOf(a) < IndexOf(b); }

std::string_view CopyFolder(CopyKind kind) {
  // One name per kind, made once: callers keep the view.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (const CopyKind& each : AllCopyKinds()) {
      std::string name = each.small ? "small" : "medium";
      if (each.density > 1) name += "@" + std::to_string(each.density) + "x";
      if (each.format != CopyFormat::kJpeg) name += "-" + std::string(FormatName(each.format));
      made.push_back(std::move(name));
    }
    return made;
  }();
  const std::size_t index = IndexOf(kind);
  return index < names.size() ? std::string_view(names[index]) : std::string_view();
}

std::optional<CopyKind> KindOfFolder(std::string_view folder) {
  for (const CopyKind& kind : AllCopyKinds()) {
    if (folder == CopyFolder(kind)) return kind;
  }
  return std::nullopt;
}

std::string CopyFileName(CopyKind kind, const std::string& name) {
  if (kind.format == CopyFormat::kJpeg) return name;
  return name + "." + std::string(FormatName(kind.format));
}

std::string CopyName(CopyKind kind, const std::string& name) {
  const std::size_t slash = name.rfind(kSeparator);
  const std::size_t file = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, file) + std::string(CopyFolder(kind)) + kSeparator +
         CopyFileName(kind, name.substr(file));
}

std::string CopyPath(const std::string& directory, CopyKind kind, const std::string& name) {
  return directory + kSeparator + CopyName(kind, name);
}

std::vector<int> SettledDensities(const std::vector<int>& densities) {
  std::vector<int> settled = {1};
  for (int density = 2; density <= kMaxDensity; ++density) {
    if (std::find(densities.begin(), densities.end(), density) != densities.end()) {
      settled.push_back(density);
    }
  }
  return settled;
}

std::vector<CopyFormat> SettledFormats(const std::vector<CopyFormat>& formats) {
  std::vector<CopyFormat> settled = {CopyFormat::kJpeg};
  for (const CopyFormat format : {CopyFormat::kAvif, CopyFormat::kWebp}) {
    if (std::find(formats.begin(), formats.end(), format) != formats.end()) {
      settled.push_back(format);
    }
  }
  return settled;
}

std::vector<CopyKind> CopyKindsFor(const RenditionSettings& settings) {
  std::vector<CopyKind> kinds(std::begin(kCopyKinds), std::end(kCopyKinds));
  auto add = [&](const CopyKind& kind) {
    if (kind.density < 1 || kind.density > kMaxDensity) return;
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  };
  for (const CopyFormat format : settings.formats) {
    if (settings.keepProfile && format != CopyFormat::kJpeg) continue;
    for (const int density : settings.densities) {
      add({false, density, format});
      add({true, density, format});
    }
  }
  return kinds;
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
  if (width == 0 || height == 0 || target == 0) return {0, 0};
  // The shorter side is a pixel at least: a panorama strip far longer than the copy's target
  // still gets a copy, a pixel high.
  const auto shorter = [target](double ratio) {
    return std::max(static_cast<int>(target * ratio), 1);
  };
  const double ratio = static_cast<double>(height) / width;
  if (ratio < 1) return {static_cast<int>(target), shorter(ratio)};
  return {shorter(static_cast<double>(width) / height), static_cast<int>(target)};
}

RenditionOutcome MakeRenditions(const std::string& directory, const std::string& name,
                                const RenditionSettings& settings, const RotationLists& rotations,
                                std::stop_token stop) {
  CopyOrders orders;
  for (const CopyKind& kind : CopyKindsFor(settings)) {
    orders.copies.push_back({kind, CopyOrder{!PathExists(CopyPath(directory, kind, name)), {}}});
  }
  return MakeCopies(directory, name, settings, TurnFor(rotations, directory + kSeparator + name),
                    orders, stop);
}

namespace {

// The longer side a copy at `density` is made for: the width setting that many times over, but
// no more than `longest`, the side of the picture it is made from, and no less than the setting.
int TargetAt(int target, int density, int longest) {
  target = std::max(target, 0);
  if (density <= 1) return target;
  return std::max(target, std::min(target * density, longest));
}

std::pair<int, int> SizeFor(int width, int height, int target) {
  return CopySize(static_cast<unsigned>(std::max(width, 0)),
                  static_cast<unsigned>(std::max(height, 0)), static_cast<unsigned>(target));
}

}  // namespace

std::pair<int, int> CopySizeFor(CopyKind kind, int fullWidth, int fullHeight,
                                const RenditionSettings& settings, Turn turn) {
  auto size =
      SizeFor(fullWidth, fullHeight,
              TargetAt(settings.mediumWidth, kind.density, std::max(fullWidth, fullHeight)));
  if (turn != Turn::kNone) std::swap(size.first, size.second);
  if (kind.small) {
    // Never larger than the photo either, where the medium copy was blown up to its width.
    const int longest =
        std::min(std::max(size.first, size.second), std::max(fullWidth, fullHeight));
    size = SizeFor(size.first, size.second, TargetAt(settings.smallWidth, kind.density, longest));
  }
  return size;
}

namespace {

// The copies of one photo, as MakeCopies makes them: the photo decoded once, at the highest
// density whose pictures are needed, turned, and each lower density resampled from it.
class PhotoCopies {
 public:
  PhotoCopies(const std::string& directory, const std::string& name,
              const RenditionSettings& settings, Turn turn, const CopyOrders& orders,
              std::stop_token stop)
      : directory_(directory),
        name_(name),
        settings_(settings),
        turn_(turn),
        orders_(orders),
        stop_(std::move(stop)),
        photoPath_((orders.photoFolder.empty() ? directory : orders.photoFolder) + kSeparator +
                   name) {}

  RenditionOutcome Make();

 private:
  // A copy that will not be made, and why.
  void NotMade(Error problem) {
    if (problem.kind != ErrorKind::kCancelled) outcome_.copyMissing = true;
    outcome_.problems.push_back(std::move(problem));
  }
  bool Decode();
  void TurnAsAsked();
  bool Wants(bool small, int density) const;
  void MakeDensity(int density);
  void Write(const CopyKind& kind, const Image& picture);
  BeforePlacing Noted(const MadeCopy& told) const;
  std::optional<Error> LeaveOut(std::string_view which, MadeCopy told, std::size_t size,
                                const std::string& path, const CopyOrder& order);

  const std::string& directory_;
  const std::string& name_;
  const RenditionSettings& settings_;
  const Turn turn_;
  const CopyOrders& orders_;
  const std::stop_token stop_;
  const std::string photoPath_;
  std::vector<int> densities_;  // of the pictures needed, the highest first
  RenditionOutcome outcome_;
  std::optional<Image> decoded_;  // at the highest density, turned
  MadeCopy made_;                 // what every copy of the photo shares
  int fullWidth_ = 0;             // the photo's upright full size
  int fullHeight_ = 0;
};

RenditionOutcome PhotoCopies::Make() {
  for (const auto& [kind, order] : orders_.copies) {
    if (order.make &&
        std::find(densities_.begin(), densities_.end(), kind.density) == densities_.end()) {
      densities_.push_back(kind.density);
    }
  }
  if (densities_.empty()) return std::move(outcome_);
  std::sort(densities_.rbegin(), densities_.rend());
  outcome_.processed = true;
  if (stop_.stop_requested()) {
    outcome_.problems.push_back(Cancelled(photoPath_));
    return std::move(outcome_);
  }
  if (!Decode()) return std::move(outcome_);
  TurnAsAsked();
  for (const int density : densities_) {
    if (stop_.stop_requested()) {
      outcome_.problems.push_back(Cancelled(photoPath_));
      break;
    }
    MakeDensity(density);
  }
  return std::move(outcome_);
}

// Reads and decodes the photo, and what it says of itself. False when it gives no copy.
bool PhotoCopies::Decode() {
  imaging::LoadOptions options;
  options.reductionHeadroom = kReductionHeadroom;
  options.stop = stop_;
  options.toSrgb = !settings_.keepProfile;
  // The medium picture is made even when only small copies are missing: a small copy is always
  // a reduction of the medium picture of its density as turned, never of the photo itself. It
  // is sized from the photo's upright full size, whatever size the decoder reduced it to.
  bool sizeImpossible = false;
  const CopyKind top{false, densities_.front(), CopyFormat::kJpeg};
  auto sizeFor = [&](int width, int height) {
    fullWidth_ = width;
    fullHeight_ = height;
    // Sized as if upright: the turn comes after.
    const auto size = CopySizeFor(top, width, height, settings_, Turn::kNone);
    const auto plain = CopySizeFor(CopyKind::kMedium, width, height, settings_, Turn::kNone);
    sizeImpossible = plain.first < 1 || plain.second < 1;
    return size;
  };
  // The stamp comes before the bytes: should the photo change while it is read, the record
  // keeps the older stamp, and the next look at the photo sees the change.
  const std::optional<FileStamp> photoStamp = TargetStampOf(photoPath_);
  auto bytes = imaging::ReadPhotoFile(photoPath_);
  if (!bytes) {
    NotMade(bytes.error());
    return false;
  }
  // The photo's metadata is read once, before the pixels: its texts, and the EXIF facts the
  // decoder would otherwise parse again.
  imaging::PhotoMetadata metadata = imaging::ReadPhotoMetadata(*bytes, stop_);
  options.exif = metadata.exif;
  auto decoded = imaging::DecodeImageResampled(*bytes, photoPath_, options, sizeFor);
  if (!decoded) {
    if (sizeImpossible) {
      const std::string mediumPath = CopyPath(directory_, CopyKind::kMedium, name_);
      NotMade(CopyProblem(kMedium, Error{mediumPath, "", decoded.error().cause}));
    } else if (decoded.error().kind == ErrorKind::kCancelled) {
      outcome_.problems.push_back(Cancelled(photoPath_));
    } else {
      NotMade(decoded.error());
    }
    return false;
  }
  decoded_ = std::move(decoded).value();
  made_.photo = photoStamp.value_or(FileStamp{});
  made_.photoHash = PhotoHash(*bytes);
  made_.orientation = decoded_->orientation;
  outcome_.text = std::move(metadata.text);
  return true;
}

// Notes what the decode found wrong and turns the picture as asked.
void PhotoCopies::TurnAsAsked() {
  // The copies of a damaged photo are still made, from what could be decoded; the report names
  // the photo so that its owner can replace it and remake the copies.
  if (!decoded_->damage.empty()) {
    outcome_.problems.push_back(Error{photoPath_, "", decoded_->damage});
  }
  // Likewise a profile that could not be used: the copies show the colours as stored.
  if (!decoded_->colourProblem.empty()) {
    outcome_.problems.push_back(
        Error{photoPath_, "", decoded_->colourProblem + "; the copies are made without it"});
  }
  outcome_.convertedFrom = decoded_->convertedFrom;
  if (turn_ == Turn::kLeft) *decoded_ = imaging::RotateLeft(*decoded_);
  if (turn_ == Turn::kRight) *decoded_ = imaging::RotateRight(*decoded_);
}

bool PhotoCopies::Wants(bool small, int density) const {
  return std::any_of(orders_.copies.begin(), orders_.copies.end(), [&](const auto& copy) {
    return copy.second.make && copy.first.small == small && copy.first.density == density;
  });
}

// The copies of one density: the medium picture, resampled from the decoded one below the
// highest density, and the small picture from it.
void PhotoCopies::MakeDensity(int density) {
  std::optional<Image> resampled;
  const Image* medium = &*decoded_;
  if (density != densities_.front()) {
    const CopyKind kind{false, density, CopyFormat::kJpeg};
    const auto [width, height] = CopySizeFor(kind, fullWidth_, fullHeight_, settings_, turn_);
    auto picture = imaging::Resample(*decoded_, width, height);
    if (!picture) {
      const std::string path = CopyPath(directory_, kind, name_);
      NotMade(CopyProblem(kMedium, Error{path, "", picture.error().cause}));
      return;
    }
    resampled = std::move(*picture);
    medium = &*resampled;
  }
  if (Wants(false, density)) {
    for (const CopyFormat format : kCopyFormats) Write({false, density, format}, *medium);
  }
  if (!Wants(true, density)) return;
  const CopyKind smallKind{true, density, CopyFormat::kJpeg};
  const auto [width, height] = CopySizeFor(smallKind, fullWidth_, fullHeight_, settings_, turn_);
  auto small = imaging::Resample(*medium, width, height);
  if (!small) {
    NotMade(CopyProblem(kSmall,
                        Error{CopyPath(directory_, smallKind, name_), "", small.error().cause}));
    return;
  }
  for (const CopyFormat format : kCopyFormats) Write({true, density, format}, *small);
}

// Encodes and places the copy `kind` of `picture`, where the orders ask for it.
void PhotoCopies::Write(const CopyKind& kind, const Image& picture) {
  for (const auto& [wanted, order] : orders_.copies) {
    if (!(wanted == kind) || !order.make) continue;
    const std::string path = CopyPath(directory_, kind, name_);
    const std::string which = std::string(kind.small ? kSmall : kMedium) +
                              (kind == CopyKind::kMedium || kind == CopyKind::kSmall
                                   ? ""
                                   : " (" + std::string(CopyFolder(kind)) + ")");
    const auto encoded = Encode(kind.format, picture, JpegQualityFor(settings_.qualityStep));
    if (!encoded) {
      NotMade(CopyProblem(which, Error{path, "cannot encode", encoded.error().cause}));
      continue;
    }
    MadeCopy told = made_;
    told.kind = kind;
    told.copyHash = PhotoHash(*encoded);
    told.width = picture.width;
    told.height = picture.height;
    const bool keep =
        kind.format == CopyFormat::kJpeg ||
        WorthKeeping(*encoded,
                     CopyPath(directory_, {kind.small, kind.density, CopyFormat::kJpeg}, name_));
    if (keep) {
      if (auto problem = PlaceCopy(which, *encoded, path, order, Noted(told))) NotMade(*problem);
    } else if (auto problem = LeaveOut(which, told, encoded->size(), path, order)) {
      outcome_.problems.push_back(*problem);  // the photo has its JPEG copy of that size
    }
  }
}

BeforePlacing PhotoCopies::Noted(const MadeCopy& told) const {
  if (!orders_.beforePlacing) return {};
  return [this, told](const FileStamp& copy) {
    MadeCopy placed = told;
    placed.copy = copy;
    return orders_.beforePlacing(placed);
  };
}

// A copy no smaller than its JPEG copy is noted as made and not kept, and takes no name; an
// earlier copy of ours that it was to replace goes, so that no browser is sent it.
std::optional<Error> PhotoCopies::LeaveOut(std::string_view which, MadeCopy told, std::size_t size,
                                           const std::string& path, const CopyOrder& order) {
  told.placed = false;
  told.copy = {static_cast<std::int64_t>(size), 0};
  if (orders_.beforePlacing) {
    if (Status notedDown = orders_.beforePlacing(told); !notedDown) {
      return CopyProblem(which, notedDown.error());
    }
  }
  if (order.replacing && StampOf(path) == *order.replacing && sys::RemoveFile(path) != 0) {
    return CopyProblem(which, Error{path, "cannot remove the earlier copy", ErrnoText(errno)});
  }
  return std::nullopt;
}

}  // namespace

RenditionOutcome MakeCopies(const std::string& directory, const std::string& name,
                            const RenditionSettings& settings, Turn turn, const CopyOrders& orders,
                            std::stop_token stop) {
  return PhotoCopies(directory, name, settings, turn, orders, std::move(stop)).Make();
}

}  // namespace lumetry
