// The titles, captions and dates of a gallery's photos, as its page shows and orders them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "gallery/settings/gallery_settings.h"
#include "imaging/metadata/photo_text.h"

namespace lumetry {

// A photo's texts for its page, and the time it sorts by: when it was taken, else the file's
// modification time.
struct PhotoTexts {
  imaging::PhotoText text;
  std::int64_t sortSeconds = 0;
  std::int32_t sortNanos = 0;
};

// The texts of the photos `names` in `photoFolder`. `known` holds, in the same order, those
// already read from the photos' bytes while their copies were made (nothing where they were
// not); the others are read from the start of each photo. A sidecar beside the photo comes
// before what the photo holds: first a plain-text `photo.txt` (its first line the title, the
// rest the caption), then an XMP `photo.xmp` or `photo.jpg.xmp`. Without `fileTimes`, a photo
// that does not say when it was taken sorts as taken at 0. With a `textsFolder`, what each
// photo held is kept there by its stamp (kPhotoTextsName), and a later call reads again only
// the photos whose stamp changed; the caller holds the gallery's lock. Once `stop` is
// requested, the photos not yet read are left without texts and the photo being read gives
// none (ReadPhotoText); the caller, which sees the stop, takes what comes back as unfinished,
// and nothing of it is kept.
std::vector<PhotoTexts> GatherPhotoTexts(const std::string& photoFolder,
                                         std::span<const std::string> names,
                                         std::span<const std::optional<imaging::PhotoText>> known,
                                         int jobs, bool fileTimes,
                                         const std::string& textsFolder = "",
                                         std::stop_token stop = {});

// Where a title or caption given in an album's settings is said to come from.
inline constexpr std::string_view kGivenTextSource = "the album's settings";

// The title and caption the album's `settings` give the photo `name` (photoTitles,
// photoCaptions) in place of those in `said`, blanks off both ends: plain text, as every text of
// a photo is on the page. One given empty leaves the photo without.
void TakeGivenTexts(const GallerySettings& settings, const std::string& name,
                    imaging::PhotoText& said);

// What a photo held, as the file kPhotoTextsName keeps it by the photo's stamp.
struct KeptText {
  FileStamp stamp;
  imaging::PhotoText text;
};

// The file's line for the photo `name`, and the photos' entries read back from a whole file: a
// line that cannot be read, or that holds a text the reader would not give, is left out (its
// photo is read again), and so is every line of a file that is not ours.
std::string KeptTextsLine(std::string_view name, const KeptText& kept);
std::map<std::string, KeptText, std::less<>> ReadKeptTexts(std::string_view file);

// Widens the span `first`..`last`, days as "2024-06-01" (both empty for none yet), to the days
// `texts` say their photos were taken, as the camera's clock read them.
void WidenTakenDays(std::span<const PhotoTexts> texts, std::string& first, std::string& last);

// The positions of `names` in the page's `order`: by name as listed, or by time, ties by name.
std::vector<std::size_t> PageOrder(std::span<const std::string> names,
                                   std::span<const PhotoTexts> texts, PhotoOrder order);

}  // namespace lumetry
