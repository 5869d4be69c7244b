// What the record knows of each copy, looked up by its photo and its kind.
#include <algorithm>

#include "gallery/store/copy_record.h"

namespace lumetry {

// Entries are only appended, so each photo's list stays in the order of adding, and the searches
// below walk it from the back to meet the latest first. The key is read before the entry is moved
// from. A push may move the list's entries in memory, so pointers that Find, SameSize or Unplaced
// gave for this name no longer hold after it.
void CopyRecord::Add(CopyEntry entry) {
  std::vector<CopyEntry>& list = entries_[entry.name];  // the name copied only when new
  list.push_back(std::move(entry));
}

const CopyEntry* CopyRecord::Find(CopyKind kind, const std::string& name,
                                  const FileStamp& copy) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return nullptr;
  const auto& list = found->second;
  for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
    // An entry not yet placed never matches, even when its stamp is equal.
    if (entry->kind == kind && entry->placed && entry->copy == copy) return &*entry;
  }
  return nullptr;
}

std::vector<const CopyEntry*> CopyRecord::SameSize(CopyKind kind, const std::string& name,
                                                   std::int64_t size) const {
  std::vector<const CopyEntry*> same;
  const auto found = entries_.find(name);
  if (found == entries_.end()) return same;
  const auto& list = found->second;
  for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
    // Size alone does not suffice: an entry without a hash of the copy is left out. Those that
    // remain come latest first.
    if (entry->kind == kind && entry->placed && entry->copy.size == size &&
        !entry->copyHash.empty()) {
      same.push_back(&*entry);
    }
  }
  return same;
}

const CopyEntry* CopyRecord::Unplaced(CopyKind kind, const std::string& name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return nullptr;
  const auto& list = found->second;
  for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
    // The latest entry of the kind decides alone. With an unplaced entry followed by a placed one,
    // the answer is null, though the older one is still in the list.
    if (entry->kind == kind) return entry->placed ? nullptr : &*entry;
  }
  return nullptr;
}

std::optional<int> CopyRecord::CommonWidth(CopyKind kind) const {
  std::optional<int> width;
  for (const auto& [name, list] : entries_) {
    for (const CopyEntry& entry : list) {
      if (entry.kind != kind) continue;
      // Widths 800 and 800 give 800, while 800 and 1024 give nothing, as does a kind without
      // entries. Older and unplaced entries count too.
      if (width && *width != entry.shape.width) return std::nullopt;
      width = entry.shape.width;
    }
  }
  return width;
}

std::vector<CopyKind> CopyRecord::KindsOf(const std::string& name) const {
  return KindsOf(name, {});
}

std::vector<CopyKind> CopyRecord::KindsOf(const std::string& name,
                                          const std::vector<CopyKind>& leftOut) const {
  std::vector<CopyKind> kinds;
  const auto found = entries_.find(name);
  if (found == entries_.end()) return kinds;
  for (const CopyEntry& entry : found->second) {
    if (std::find(leftOut.begin(), leftOut.end(), entry.kind) != leftOut.end()) continue;
    // Each kind is listed once, where it first appears.
    if (std::find(kinds.begin(), kinds.end(), entry.kind) == kinds.end()) {
      kinds.push_back(entry.kind);
    }
  }
  return kinds;
}

std::vector<std::string> CopyRecord::Names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& [name, list] : entries_) names.push_back(name);
  return names;
}

// One entry with this hash is enough, whatever its kind and whether or not it was placed.
bool CopyRecord::MadeFrom(const std::string& name, std::string_view photoHash) const {
  const auto found = entries_.find(name);
  return found != entries_.end() &&
         std::any_of(found->second.begin(), found->second.end(),
                     [&](const CopyEntry& entry) { return entry.photoHash == photoHash; });
}

}  // namespace lumetry
