// The bodies of the fuzz targets for what a gallery reads that others may have written: the
// record of copies, a site's album list and the file filter. Shared with the ordinary test that
// replays their saved corpus. Each returns false when an input breaks a rule that must hold for
// every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/source/scan.h"
#include "gallery/store/album_list.h"
#include "gallery/store/copy_record.h"

namespace lumetry::fuzz {

// The record, read in pieces whose size the first byte chooses, as reads of the file may hand
// them over. A record that is trusted must hash as the whole text does.
inline bool ReadRecordInPieces(std::span<const std::uint8_t> data) {
  if (data.empty()) return true;
  const std::size_t piece = data[0] % 64 + 1;
  const std::string_view text(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
  RecordReader reader("record");
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!reader.Feed(text.substr(at, piece))) break;
  }
  const LoadedRecord loaded = reader.Finish();
  if (loaded.problem) return loaded.record.empty();
  return loaded.present && loaded.textHash == RecordHash(text);
}

// A site's album list, in either form: the albums it names, written as a run writes the list,
// read back the same.
inline bool ReadAlbumListAndWriteBack(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::vector<std::string> albums = AlbumsOfList(text);
  return AlbumsOfList(AlbumListText(albums)) == albums;
}

// A filter and a name, split at the first NUL. Every name matches itself taken as a filter (a
// literal character matches itself, and so do "*" and "?"), and "*" matches every name.
inline bool MatchFilter(std::span<const std::uint8_t> data) {
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  const std::size_t split = all.find('\0');
  const std::string_view filter = all.substr(0, split);
  const std::string_view name = split == std::string_view::npos ? all : all.substr(split + 1);
  (void)MatchesFileFilter(filter, name);
  return MatchesFileFilter(name, name) && MatchesFileFilter("*", name);
}

}  // namespace lumetry::fuzz
