// The medium and small JPEG copies of one photo.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/result.h"
#include "imaging/metadata/photo_text.h"

namespace lumetry {

// Photos to turn a quarter turn left (counter-clockwise) or right (clockwise), by full path.
struct RotationLists {
  std::vector<std::string> left;
  std::vector<std::string> right;

  friend bool operator==(const RotationLists&, const RotationLists&) = default;
};

// True when `photoPath` is in `list`. Both sides are compared lower-cased, trimmed of blanks at
// both ends and with separator runs collapsed; whole paths only, so a photo of the same name in
// another folder does not match.
bool IsInRotationList(const std::vector<std::string>& list, std::string_view photoPath);

// Which way a photo's copies are turned: a photo in both lists ends up as it was.
enum class Turn { kNone, kLeft, kRight };
Turn TurnFor(const RotationLists& rotations, std::string_view photoPath);

// The JPEG quality of the copies for a quality step: the step's low byte plus 90, kept as one
// byte (out-of-range steps wrap the way the slider's value always has), and at most 100, which
// is as high as JPEG goes; so the slider's top six steps all give 100.
inline int JpegQualityFor(int qualityStep) {
  const int quality = static_cast<std::uint8_t>((qualityStep & 0xFF) + 90);
  return quality < 100 ? quality : 100;
}

// The file formats a copy is made in. Every photo has its JPEG copies; the others are offered
// beside them to the browsers that take them.
enum class CopyFormat : std::uint8_t { kJpeg, kWebp, kAvif };
inline constexpr CopyFormat kCopyFormats[] = {CopyFormat::kJpeg, CopyFormat::kWebp,
                                              CopyFormat::kAvif};
std::string_view FormatName(CopyFormat format);  // "jpeg", "webp", "avif"
std::optional<CopyFormat> FormatNamed(std::string_view name);

// The most pixels per width unit a copy is made at: 1 is the width setting itself, 2 twice it,
// for screens with two device pixels to the CSS pixel.
inline constexpr int kMaxDensity = 3;

// One copy of a photo: the medium picture or the small one (the thumbnail), made at `density`
// times its width setting, in `format`. Each kind has a folder of its own in the gallery:
// "medium" and "small" for the JPEG copies at the width setting, which every gallery has, and
// for the others the size's folder with "@2x" for the density and "-webp" or "-avif" for the
// format ("small@2x-avif"). A copy takes its photo's whole name, and a format other than JPEG
// adds its own extension ("medium-webp/a.png.webp"), so that no two photos of a folder can share
// a copy and a server sends each file as what it is.
struct CopyKind {
  bool small = false;
  int density = 1;  // 1 .. kMaxDensity
  CopyFormat format = CopyFormat::kJpeg;

  static const CopyKind kMedium;
  static const CopyKind kSmall;

  friend bool operator==(const CopyKind&, const CopyKind&) = default;
};
inline constexpr CopyKind CopyKind::kMedium{false, 1, CopyFormat::kJpeg};
inline constexpr CopyKind CopyKind::kSmall{true, 1, CopyFormat::kJpeg};
// The two copies every photo of every gallery has.
inline constexpr CopyKind kCopyKinds[] = {CopyKind::kMedium, CopyKind::kSmall};
// Every kind a gallery may hold, the two above first.
const std::vector<CopyKind>& AllCopyKinds();
// Kinds in the order of AllCopyKinds.
bool operator<(const CopyKind& a, const CopyKind& b);

std::string_view CopyFolder(CopyKind kind);  // "medium", "small", "medium@2x-avif", ...
// The copy's file name in its folder, for the photo `name`.
std::string CopyFileName(CopyKind kind, const std::string& name);
// The copy's path inside the gallery folder: its folder, then its file name. A photo of an album
// below the folder, named by its path from there ("Misc/Flow.jpg"), has its copies in the
// album's own folder: the album's path comes first ("Misc/medium/Flow.jpg").
std::string CopyName(CopyKind kind, const std::string& name);
// The path of the copy `kind` of the photo `name` of the gallery in `directory`.
std::string CopyPath(const std::string& directory, CopyKind kind, const std::string& name);
// The kind whose folder is `folder`.
std::optional<CopyKind> KindOfFolder(std::string_view folder);

// What a user reads wherever a run ended early: in the report, for a photo whose copies were
// not made, and from the command line.
inline constexpr std::string_view kCancelledText = "the run was cancelled";

struct RenditionSettings {
  int mediumWidth = 500;  // longer side of the medium copy
  int smallWidth = 100;   // longer side of the small copy
  int qualityStep = 5;    // JPEG quality = (qualityStep & 0xFF) + 90, encoded as at most 100
  // Copies keep the photo's colours and profile as they are. Without it they are made in sRGB
  // and carry no profile (LoadOptions::toSrgb).
  bool keepProfile = false;
  // The densities each copy is made at, 1 always among them, and the formats besides JPEG, in
  // the order their copies are offered.
  std::vector<int> densities = {1};
  std::vector<CopyFormat> formats = {CopyFormat::kJpeg};
};

// A list of densities or formats as a run takes it: 1 (JPEG) first, then the others in
// ascending order (by size: AVIF, then WebP), each once.
std::vector<int> SettledDensities(const std::vector<int>& densities);
std::vector<CopyFormat> SettledFormats(const std::vector<CopyFormat>& formats);

// The kinds of copy the settings ask for: the medium and small JPEG copies, then the others, by
// format and then by density. keepProfile asks for JPEG alone: the other formats carry no
// profile.
std::vector<CopyKind> CopyKindsFor(const RenditionSettings& settings);

// The copy size for a picture of width x height whose longer side becomes `target`: the
// quotient is taken first in double precision, the product truncated (1000 x 290 at 100 gives
// 100 x 28), but to no less than 1 (8000 x 1 at 1500 gives 1500 x 1).
std::pair<int, int> CopySize(unsigned width, unsigned height, unsigned target);

struct RenditionOutcome {
  bool processed = false;  // at least one copy was missing when we started
  // Why a copy was not made, one entry per failure, and what is wrong with a photo whose copies
  // were made all the same (damaged, or a colour profile that could not be used).
  std::vector<Error> problems;
  // A copy it set out to make was not made, for a reason of the photo's own (a stop is none).
  bool copyMissing = false;
  // The name of the profile the copies were converted to sRGB from; empty when they were not.
  std::string convertedFrom;
  // What the photo says of itself, read from the bytes its copies were made from.
  std::optional<imaging::PhotoText> text;
};

// What one copy is about to be made from and what it is, told to the caller just before the copy
// takes its name.
struct MadeCopy {
  CopyKind kind = CopyKind::kMedium;
  FileStamp photo;        // the photo's stamp, taken before its bytes were read
  std::string photoHash;  // PhotoHash of the bytes the copy was made from
  int orientation = 1;    // the photo's orientation tag, honoured
  FileStamp copy;         // the copy's own stamp
  std::string copyHash;   // PhotoHash of the copy's bytes
  int width = 0;          // the copy's size in pixels
  int height = 0;
  // False for a copy in another format that came out no smaller than the JPEG copy of its size:
  // it takes no name (an earlier copy of ours it was to replace is removed), and `copy` holds
  // the size it came to, at time 0. A browser is better off with the JPEG copy.
  bool placed = true;
};

// What to do with one copy.
struct CopyOrder {
  bool make = false;                   // make this copy
  std::optional<FileStamp> replacing;  // replace the copy there, as long as it still has this
                                       // stamp; without it, a copy is only made where none is
};

struct CopyOrders {
  // Where the photo is, when not in the folder of its copies (a site built apart from the
  // photos).
  std::string photoFolder;
  // The copies to make, by kind; a kind not named is left as it is.
  std::vector<std::pair<CopyKind, CopyOrder>> copies;
  // Told of each copy before it takes its name, and of each copy not kept for being no smaller
  // than its JPEG copy; a failure leaves the copy unmade and is its problem. May be called from
  // several threads at once, for different photos.
  std::function<Status(const MadeCopy&)> beforePlacing;
};

// Makes the copies `orders` asks for of the photo `directory`/`name`, turned `turn`, as
// MakeRenditions does, and replaces those it asks to replace, each in one step (an old copy or a
// new one, whole, at every moment). A copy that is not made stays as it is.
RenditionOutcome MakeCopies(const std::string& directory, const std::string& name,
                            const RenditionSettings& settings, Turn turn, const CopyOrders& orders,
                            std::stop_token stop = {});

// The size of the copy `kind` of a photo whose upright full size is fullWidth x fullHeight,
// turned `turn`: the medium copy by CopySize from the photo, then turned; the small copy by
// CopySize from the medium copy as turned. A copy at a density above 1 is made for that many
// times the width setting, but never larger than its picture allows (the photo's own longer
// side for the medium copy, the medium copy's at that density for the small one) nor smaller
// than the copy at density 1: a photo smaller than that gains nothing from being blown up.
std::pair<int, int> CopySizeFor(CopyKind kind, int fullWidth, int fullHeight,
                                const RenditionSettings& settings, Turn turn);

// Makes the missing copies `directory`/medium/`name` and `directory`/small/`name` of the photo
// `directory`/`name`. An existing copy is never touched; a copy is written under a temporary
// name and moved into place, so it is either whole or absent. The small copy is made from the
// medium picture as turned. A photo that cannot be decoded gets no copy; the reason is in
// `problems`. So is a colour profile that could not be used, though the copies are made, as if
// the photo had none. `directory` must already have its separator runs collapsed.
RenditionOutcome MakeRenditions(const std::string& directory, const std::string& name,
                                const RenditionSettings& settings, const RotationLists& rotations,
                                std::stop_token stop = {});

}  // namespace lumetry
