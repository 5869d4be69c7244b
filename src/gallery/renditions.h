// The medium and small JPEG copies of one photo.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/result.h"
#include "imaging/photo_text.h"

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

// The two copies of a photo, each in its own folder of the gallery.
enum class CopyKind { kMedium, kSmall };
inline constexpr CopyKind kCopyKinds[] = {CopyKind::kMedium, CopyKind::kSmall};
std::string_view CopyFolder(CopyKind kind);  // "medium" or "small"
// The path of the copy `kind` of the photo `name` of the gallery in `directory`.
std::string CopyPath(const std::string& directory, CopyKind kind, const std::string& name);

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
};

// The copy size for a picture of width x height whose longer side becomes `target`: the
// quotient is taken first in double precision, the product truncated (1000 x 290 at 100 gives
// 100 x 28).
std::pair<int, int> CopySize(unsigned width, unsigned height, unsigned target);

struct RenditionOutcome {
  bool processed = false;       // at least one copy was missing when we started
  std::vector<Error> problems;  // why a copy was not made, one entry per failure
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
  CopyOrder medium;
  CopyOrder small;
  // Told of each copy before it takes its name; a failure leaves the copy unmade and is its
  // problem. May be called from several threads at once, for different photos.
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
// CopySize from the medium copy as turned.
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
