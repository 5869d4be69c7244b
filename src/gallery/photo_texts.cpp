#include "gallery/photo_texts.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "gallery/photo_pool.h"

namespace lumetry {
namespace {

// The most a photo's metadata may take before its pixels; a JPEG's start is read up to there.
constexpr std::uint64_t kMaxHead = 64 << 20;
constexpr std::uint64_t kFirstLook = 16 << 10;
// Larger photos of other kinds are not read for their texts alone.
constexpr std::uint64_t kMaxWhole = 256 << 20;
constexpr std::uint64_t kMaxSidecar = 1 << 20;

// How many bytes from the start a JPEG's metadata needs, which is up to its first scan: known
// from its markers. Nothing for what is not a JPEG.
std::optional<std::uint64_t> JpegHeadLength(std::span<const std::uint8_t> start) {
  if (start.size() < 4 || start[0] != 0xff || start[1] != 0xd8) return std::nullopt;
  std::uint64_t at = 2;
  while (at + 4 <= start.size()) {
    if (start[at] != 0xff) return at;  // not a marker: what comes before is all there is
    const std::uint8_t marker = start[at + 1];
    if (marker == 0xff) {
      ++at;
      continue;
    }
    const std::uint64_t length = (start[at + 2] << 8) | start[at + 3];
    at += 2 + length;
    if (marker == 0xda) return at;  // the first scan's header, then pixels
  }
  return at + 4;  // the next marker's header at least
}

imaging::PhotoText ReadFromFile(const std::string& path) {
  // A JPEG is read up to its pixels, which its markers tell: mostly one small read, as that is
  // what every photo of a gallery costs on every run. Other kinds are read whole.
  std::uint64_t want = kFirstLook;
  for (;;) {
    auto start = ReadRegularFileStart(path, want, "photo");
    if (!start) return {};
    const bool whole = start->size() < want;
    const auto head = JpegHeadLength(*start);
    if (!head) {
      if (whole || want >= kMaxWhole) return imaging::ReadPhotoText(*start);
      want = kMaxWhole;
      continue;
    }
    if (*head <= start->size() || whole || want >= kMaxHead) {
      return imaging::ReadPhotoText(std::span(*start).first(
          std::min<std::size_t>(start->size(), static_cast<std::size_t>(*head))));
    }
    want = std::min(std::max(*head, 2 * want), kMaxHead);
  }
}

std::optional<std::string> ReadSidecar(const std::string& path) {
  auto bytes = ReadRegularFile(path, kMaxSidecar, "sidecar");
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The texts of the sidecars of `name` among `files`, the names in the folder.
imaging::PhotoText SidecarText(const std::string& folder, const std::string& name,
                               const std::set<std::string>& files) {
  imaging::PhotoText side;
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  if (files.contains(stem + ".txt")) {
    if (auto text = ReadSidecar(folder + kSeparator + stem + ".txt")) {
      const std::string_view all = *text;
      const auto end = all.find('\n');
      const std::string from = "sidecar " + stem + ".txt";
      side.title = imaging::AsFoundText(all.substr(0, end), from);
      if (end != std::string_view::npos) {
        side.caption = imaging::AsFoundText(all.substr(end + 1), from);
      }
    }
  }
  for (const std::string& xmp : {stem + ".xmp", name + ".xmp"}) {
    if (!files.contains(xmp)) continue;
    auto packet = ReadSidecar(folder + kSeparator + xmp);
    if (!packet) continue;
    imaging::PhotoText read = imaging::ReadXmpText(*packet);
    for (auto* found : {&read.title, &read.caption}) {
      if (*found) (*found)->from = "sidecar " + xmp;
    }
    if (!side.title) side.title = std::move(read.title);
    if (!side.caption) side.caption = std::move(read.caption);
    break;
  }
  return side;
}

// The names in `folder` that may be sidecars.
std::set<std::string> SidecarNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    const std::string lower = ToLowerAscii(name);
    if (lower.ends_with(".txt") || lower.ends_with(".xmp")) names.insert(std::move(name));
  }
  return names;
}

}  // namespace

std::vector<PhotoTexts> GatherPhotoTexts(const std::string& photoFolder,
                                         std::span<const std::string> names,
                                         std::span<const std::optional<imaging::PhotoText>> known,
                                         int jobs, bool fileTimes) {
  std::vector<PhotoTexts> texts(names.size());
  const std::set<std::string> sidecars = SidecarNames(photoFolder);
  ForEachPhoto(names.size(), jobs, {}, [&](std::size_t i) {
    const std::string path = photoFolder + kSeparator + names[i];
    PhotoTexts& entry = texts[i];
    entry.text = i < known.size() && known[i] ? *known[i] : ReadFromFile(path);
    if (!sidecars.empty()) {
      imaging::PhotoText side = SidecarText(photoFolder, names[i], sidecars);
      if (side.title) entry.text.title = std::move(side.title);
      if (side.caption) entry.text.caption = std::move(side.caption);
    }
    if (entry.text.taken) {
      entry.sortSeconds = entry.text.taken->seconds;
      entry.sortNanos = entry.text.taken->nanos;
    } else if (!fileTimes) {
      // Only an order by date looks at the file's time.
    } else if (const auto stamp = TargetStampOf(path)) {
      entry.sortSeconds = stamp->mtimeNs / 1'000'000'000;
      entry.sortNanos = static_cast<std::int32_t>(stamp->mtimeNs % 1'000'000'000);
    }
  });
  return texts;
}

std::vector<std::size_t> PageOrder(std::span<const std::string> names,
                                   std::span<const PhotoTexts> texts, PhotoOrder order) {
  std::vector<std::size_t> positions(names.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  if (order == PhotoOrder::kName || texts.size() != names.size()) return positions;
  const bool newestFirst = order == PhotoOrder::kDateNewestFirst;
  std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    const auto timeOf = [&](std::size_t i) {
      return std::pair(texts[i].sortSeconds, texts[i].sortNanos);
    };
    if (timeOf(a) != timeOf(b)) return newestFirst ? timeOf(a) > timeOf(b) : timeOf(a) < timeOf(b);
    return names[a] < names[b];
  });
  return positions;
}

}  // namespace lumetry
