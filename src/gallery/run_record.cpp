#include <algorithm>

#include "base/files.h"
#include "gallery/run_steps.h"

namespace lumetry {

// The record's entries: our copies of photos outside the list, the orphans that stay, and those
// of the photos of the list as the plan left them and as the run changed them. With `made`, a
// photo the run worked on is looked at again, and its copy there is whichever of the made and
// the earlier entries has its stamp.
std::vector<CopyEntry> RecordEntries(const RunFolders& folders,
                                     const std::vector<std::string>& names, const CopyPlan& plan,
                                     const std::vector<CopyEntry>& orphansKept,
                                     const std::vector<std::vector<CopyEntry>>* made) {
  std::vector<CopyEntry> entries = plan.others;
  entries.insert(entries.end(), orphansKept.begin(), orphansKept.end());
  for (std::size_t i = 0; i < plan.photos.size(); ++i) {
    const PhotoPlan& photo = plan.photos[i];
    const bool worked = made && photo.makes();
    for (const CopyKind kind : kCopyKinds) {
      const CopyStep& step = photo.step(kind);
      if (!worked) {
        if (step.entry) entries.push_back(*step.entry);
        continue;
      }
      const auto stamp = StampOf(CopyPath(folders.photos, kind, names[i]));
      if (!stamp) continue;
      const CopyEntry* found = nullptr;
      for (const CopyEntry& entry : (*made)[i]) {
        if (entry.kind == kind && entry.copy == *stamp) found = &entry;
      }
      if (!found && step.entry && step.entry->copy == *stamp) found = &*step.entry;
      if (found) entries.push_back(*found);
    }
  }
  return entries;
}

}  // namespace lumetry
