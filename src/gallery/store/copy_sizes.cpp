/*
 * Holds one flat table with a slot for each photo and kind, which Reset must lay out before the
 * other calls find anything. Note marks a slot as recorded and fills in the entry's size; Of
 * answers from the slot or reads the file. The table keeps its length between Resets, so threads
 * on different photos touch different slots.
 */
#include "gallery/store/copy_sizes.h"

#include <algorithm>

#include "imaging/image.h"

namespace lumetry {

void CopySizes::Reset(std::size_t photos, const std::vector<CopyKind>& kinds) {
  kinds_ = kinds;
  slots_.assign(photos * kinds.size(), Slot{});
  learned_ = false;
}

std::size_t CopySizes::IndexOf(std::size_t photo, CopyKind kind) const {
  const auto found = std::find(kinds_.begin(), kinds_.end(), kind);
  if (found == kinds_.end()) return slots_.size();
  // The slots of a photo lie side by side: with two kinds, the second kind of photo 3 is at 3 * 2
  // + 1 = 7.
  return photo * kinds_.size() + static_cast<std::size_t>(found - kinds_.begin());
}

CopySizes::Slot* CopySizes::SlotOf(std::size_t photo, CopyKind kind) {
  const std::size_t at = IndexOf(photo, kind);
  return at < slots_.size() ? &slots_[at] : nullptr;
}

const CopySizes::Slot* CopySizes::SlotOf(std::size_t photo, CopyKind kind) const {
  const std::size_t at = IndexOf(photo, kind);
  return at < slots_.size() ? &slots_[at] : nullptr;
}

std::optional<std::pair<int, int>> CopySizes::Note(std::size_t photo, CopyKind kind,
                                                   const CopyEntry& entry) {
  Slot* slot = SlotOf(photo, kind);
  if (!slot || !entry.placed) return std::nullopt;
  slot->recorded = true;
  // A size counts as known only when both sides are above zero.
  if (entry.pixelWidth > 0 && entry.pixelHeight > 0) {
    slot->width = entry.pixelWidth;
    slot->height = entry.pixelHeight;
  } else if (slot->width > 0) {
    return std::pair(slot->width, slot->height);
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> CopySizes::Of(std::size_t photo, CopyKind kind,
                                                 const std::string& path) {
  Slot* slot = SlotOf(photo, kind);
  if (slot && slot->width > 0) return std::pair(slot->width, slot->height);
  auto read = imaging::ReadJpegSize(path);
  if (!read) return std::nullopt;
  // Without a recorded entry the size is returned but not kept, so the next call reads the header
  // again.
  if (slot && slot->recorded) {
    slot->width = read->first;
    slot->height = read->second;
    learned_ = true;
  }
  return *read;
}

bool CopySizes::Recorded(std::size_t photo, CopyKind kind) const {
  const Slot* slot = SlotOf(photo, kind);
  return slot && slot->recorded;
}

}  // namespace lumetry
