// The pixel sizes of a gallery's copies, which its pages give their pictures.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gallery/copies/renditions.h"
#include "gallery/store/copy_record.h"

namespace lumetry {

// The pixel sizes of the copies of a gallery's photos, which its pages give their pictures: as
// the record knows them, else as read from each copy's header. By photo, in the order of the
// run's list, and by kind, among those the run asks for. Photos of different positions may be
// looked at from different threads at once.
class CopySizes {
 public:
  // Room for `photos` photos with copies of `kinds`, none of them known yet.
  void Reset(std::size_t photos, const std::vector<CopyKind>& kinds);

  // Takes what the record says of the copy `kind` of `photo`, `entry`, when the copy is there:
  // its size, when the entry says. When it does not, returns the size the copy's header gave,
  // where one was read (Of), for the entry to be written with: so the record learns what it did
  // not know.
  std::optional<std::pair<int, int>> Note(std::size_t photo, CopyKind kind, const CopyEntry& entry);

  // The size of the copy `kind` of `photo`, at `path`: as the record says, else read from the
  // copy's header. Nothing where it is not a JPEG whose header can be read.
  std::optional<std::pair<int, int>> Of(std::size_t photo, CopyKind kind, const std::string& path);

  // True when the record knows the copy is there, whether or not it knows its size.
  bool Recorded(std::size_t photo, CopyKind kind) const;

  // True once a header gave a size the record did not know.
  bool learned() const { return learned_; }

 private:
  struct Slot {
    int width = 0;
    int height = 0;
    bool recorded = false;
  };
  std::size_t IndexOf(std::size_t photo, CopyKind kind) const;  // slots_.size() for none
  Slot* SlotOf(std::size_t photo, CopyKind kind);
  const Slot* SlotOf(std::size_t photo, CopyKind kind) const;

  std::vector<CopyKind> kinds_;
  std::vector<Slot> slots_;  // kinds_.size() a photo
  std::atomic<bool> learned_ = false;
};

}  // namespace lumetry
