#include "gallery/store/photo_texts.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "base/files.h"
#include "base/line_codec.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_pool.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/own_files.h"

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

imaging::PhotoText ReadFromFile(const std::string& path, const std::stop_token& stop) {
  // A JPEG is read up to its pixels, which its markers tell: mostly one small read, as that is
  // what every photo of a gallery costs on every run. Other kinds are read whole.
  std::uint64_t want = kFirstLook;
  for (;;) {
    auto start = ReadRegularFileStart(path, want, "photo");
    if (!start) return {};
    const bool whole = start->size() < want;
    const auto head = JpegHeadLength(*start);
    if (!head) {
      if (whole || want >= kMaxWhole) return imaging::ReadPhotoText(*start, stop);
      want = kMaxWhole;
      continue;
    }
    if (*head <= start->size() || whole || want >= kMaxHead) {
      return imaging::ReadPhotoText(std::span(*start).first(std::min<std::size_t>(
                                        start->size(), static_cast<std::size_t>(*head))),
                                    stop);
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
      side = imaging::ReadPlainText(*text, "sidecar " + stem + ".txt");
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

// The names in the folder `open` that may be sidecars.
std::set<std::string> SidecarNames(const OpenFolder& open) {
  std::set<std::string> names;
  if (!open.isOpen()) return names;
  open.Visit([&](std::string_view name, FileType) {
    const std::string lower = ToLowerAscii(name);
    if (lower.ends_with(".txt") || lower.ends_with(".xmp")) names.emplace(name);
  });
  return names;
}

// The file of texts read earlier: a first line naming it, then per photo, by tabs: its name,
// its stamp (size, modification time), and what it said: title, where from, caption, where
// from, when taken (seconds, nanoseconds, as shown, all empty for none), the six exposure
// fields and 1 for a position. The fields are written and read as base/line_codec.h has it.
// The file is only a help: one of an earlier version (version 1, whose fields escaped with
// backslashes) is not read, its photos are read again and the file written anew.
constexpr std::string_view kTextsHeader = "lumetry-texts 2";
constexpr std::size_t kTextsFields = 17;
constexpr std::uint64_t kMaxTextsFile = 256 << 20;

// The texts file of `folder`; nothing where there is none, or it cannot be read.
std::map<std::string, KeptText, std::less<>> ReadTexts(const std::string& folder) {
  const auto bytes =
      ReadRegularFile(folder + kSeparator + std::string(kPhotoTextsName), kMaxTextsFile, "texts");
  if (!bytes) return {};
  return ReadKeptTexts(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

std::string KeptTextsLine(std::string_view name, const KeptText& known) {
  const imaging::PhotoText& t = known.text;
  std::string line;
  LineJoiner fields(line);
  fields.Field(name).Number(known.stamp.size).Number(known.stamp.mtimeNs);
  for (const auto* found : {&t.title, &t.caption}) {
    fields.Field(*found ? (*found)->text : "").Field(*found ? (*found)->from : "");
  }
  if (t.taken) {
    fields.Number(t.taken->seconds).Number(t.taken->nanos).Field(t.taken->shown);
  } else {
    fields.Field("").Field("").Field("");
  }
  const imaging::Exposure& e = t.exposure;
  for (const std::string* field :
       {&e.camera, &e.lens, &e.focalLength, &e.aperture, &e.shutter, &e.iso}) {
    fields.Field(*field);
  }
  fields.Field(t.hasPosition ? "1" : "0").End();
  return line;
}

std::map<std::string, KeptText, std::less<>> ReadKeptTexts(std::string_view all) {
  std::map<std::string, KeptText, std::less<>> known;
  std::size_t at = all.find('\n');
  if (at == std::string_view::npos || all.substr(0, at) != kTextsHeader) return known;
  std::vector<std::string_view> split;
  std::vector<std::string> f(kTextsFields);
  while (++at < all.size()) {
    const std::size_t end = all.find('\n', at);
    if (end == std::string_view::npos) break;  // a line cut short
    SplitFields(all.substr(at, end - at), split);
    at = end;
    if (split.size() != kTextsFields) continue;
    bool unescaped = true;
    for (std::size_t i = 0; i < kTextsFields && unescaped; ++i) {
      auto field = UnescapedField(split[i]);
      unescaped = field.has_value();
      if (field) f[i] = std::move(*field);
    }
    if (!unescaped) continue;
    const auto size = ParseNumber<std::int64_t>(f[1]);
    const auto mtime = ParseNumber<std::int64_t>(f[2]);
    if (!size || !mtime) continue;
    KeptText entry;
    entry.stamp = {*size, *mtime};
    imaging::PhotoText& t = entry.text;
    // A text is one the reader gives as it reads now; other text, including one it no longer
    // takes for a text (a program's stamp), has its photo read again.
    bool read = true;
    for (auto [slot, text, from] :
         {std::tuple(&t.title, &f[3], &f[4]), std::tuple(&t.caption, &f[5], &f[6])}) {
      if (text->empty()) continue;
      *slot = imaging::AsFoundText(*text, *from);
      read = read && *slot && (*slot)->text == *text;
    }
    if (!read) continue;
    if (!f[7].empty() || !f[8].empty() || !f[9].empty()) {
      const auto seconds = ParseNumber<std::int64_t>(f[7]);
      const auto nanos = ParseNumber<std::int32_t>(f[8]);
      if (!seconds || !nanos || *nanos < 0 || *nanos >= 1'000'000'000) continue;
      t.taken = imaging::TakenAt{*seconds, *nanos, f[9]};
    }
    t.exposure = {f[10], f[11], f[12], f[13], f[14], f[15]};
    t.hasPosition = f[16] == "1";
    known.insert_or_assign(f[0], std::move(entry));
  }
  return known;
}

std::vector<PhotoTexts> GatherPhotoTexts(const std::string& photoFolder,
                                         std::span<const std::string> names,
                                         std::span<const std::optional<imaging::PhotoText>> known,
                                         int jobs, bool fileTimes, const std::string& textsFolder,
                                         std::stop_token stop) {
  std::vector<PhotoTexts> texts(names.size());
  // The photos are looked at by their names in their folder, held open, rather than by paths
  // that the system walks name by name for each; by their paths where it cannot be opened.
  OpenFolder folder;
  (void)folder.Open(photoFolder, true);
  const std::set<std::string> sidecars = SidecarNames(folder);
  const auto earlier =
      textsFolder.empty() ? std::map<std::string, KeptText, std::less<>>{} : ReadTexts(textsFolder);
  // What each photo said as read, for the file of texts: its stamp, and its texts where a
  // sidecar put others in their place; otherwise they are those the photo gives the page.
  std::vector<std::optional<FileStamp>> stamps(names.size());
  std::vector<std::unique_ptr<imaging::PhotoText>> asRead(names.size());
  std::atomic<bool> changed{earlier.size() != names.size()};
  ForEachPhoto(names.size(), jobs, stop, [&](std::size_t i) {
    const auto path = [&] { return photoFolder + kSeparator + names[i]; };
    PhotoTexts& entry = texts[i];
    // The stamp before the bytes: should the photo change in between, the next run reads it again.
    std::optional<FileStamp> stamp;
    if (FileInfo info; !folder.isOpen()) {
      stamp = TargetStampOf(path());
    } else if (folder.StatEntry(names[i], true, &info) == 0) {
      stamp = FileStamp{info.size, info.mtimeNs};
    }
    const auto before = earlier.find(names[i]);
    // Taken from the file of texts as it is, the photo's line there stays as it is.
    bool kept = false;
    if (i < known.size() && known[i]) {
      entry.text = *known[i];
    } else if (stamp && before != earlier.end() && before->second.stamp == *stamp) {
      entry.text = before->second.text;
      kept = true;
    } else {
      entry.text = ReadFromFile(path(), stop);
    }
    if (stamp) {
      stamps[i] = stamp;
      if (!kept && (before == earlier.end() || KeptTextsLine(names[i], before->second) !=
                                                   KeptTextsLine(names[i], {*stamp, entry.text}))) {
        changed = true;
      }
    }
    if (!sidecars.empty()) {
      imaging::PhotoText side = SidecarText(photoFolder, names[i], sidecars);
      if (stamp && (side.title || side.caption)) {
        asRead[i] = std::make_unique<imaging::PhotoText>(entry.text);
      }
      if (side.title) entry.text.title = std::move(side.title);
      if (side.caption) entry.text.caption = std::move(side.caption);
    }
    if (entry.text.taken) {
      entry.sortSeconds = entry.text.taken->seconds;
      entry.sortNanos = entry.text.taken->nanos;
    } else if (fileTimes && stamp) {
      entry.sortSeconds = stamp->mtimeNs / 1'000'000'000;
      entry.sortNanos = static_cast<std::int32_t>(stamp->mtimeNs % 1'000'000'000);
    }
  });
  // Stopped, some photos were not read, or read only in part: nothing of that is kept.
  if (stop.stop_requested()) return texts;
  if (!textsFolder.empty() && changed) {
    std::string file = std::string(kTextsHeader) + "\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!stamps[i]) continue;
      file += KeptTextsLine(names[i], {*stamps[i], asRead[i] ? *asRead[i] : texts[i].text});
    }
    // Only a help to the next run: one that cannot be written is read again next time.
    (void)ReplaceFile(textsFolder + kSeparator + std::string(kPhotoTextsName), file);
  }
  return texts;
}

void WidenTakenDays(std::span<const PhotoTexts> texts, std::string& first, std::string& last) {
  for (const PhotoTexts& photo : texts) {
    if (!photo.text.taken || photo.text.taken->shown.size() < 10) continue;
    const std::string day = photo.text.taken->shown.substr(0, 10);  // "2024-06-01 12:34"
    if (first.empty() || day < first) first = day;
    if (last.empty() || day > last) last = day;
  }
}

void TakeGivenTexts(const GallerySettings& settings, const std::string& name,
                    imaging::PhotoText& said) {
  for (auto [given, slot] : {std::pair(&settings.photoTitles, &said.title),
                             std::pair(&settings.photoCaptions, &said.caption)}) {
    const auto found = given->find(name);
    if (found == given->end()) continue;
    const std::string_view text = TrimWhitespace(found->second);
    if (text.empty()) {
      slot->reset();
    } else {
      *slot = imaging::FoundText{std::string(text), std::string(kGivenTextSource)};
    }
  }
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
