#include "gallery/site/originals.h"

#include <cerrno>
#include <set>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/photo_identity.h"

namespace lumetry {
namespace {

// The largest photo copied into a site whose file system takes no hard link to it.
constexpr std::uint64_t kMaxCopiedPhoto = std::uint64_t{4} << 30;

}  // namespace

bool PlacesOriginals(const PreparedRun& run) {
  return run.place.folder != run.place.photos && run.layout->lightBox2 && run.layout->withOptions;
}

bool HoldsPhoto(const std::string& path, const CopyRecord* record, const std::string& name,
                const std::string* photoHash) {
  FileInfo st;
  if (sys::StatLink(path, &st) != 0 || !st.regular()) return false;
  const auto identity = IdentifyPhoto(path);
  if (!identity) return false;
  return (photoHash && identity->hash == *photoHash) ||
         (record && record->MadeFrom(name, identity->hash));
}

void RemovePlacedOriginals(const std::string& folder, const std::vector<CopyEntry>& orphans,
                           std::vector<Error>& problems) {
  std::set<std::string> seen;
  for (const CopyEntry& orphan : orphans) {
    if (!seen.insert(orphan.name).second) continue;
    const std::string path = folder + kSeparator + orphan.name;
    if (!HoldsPhoto(path, nullptr, orphan.name, &orphan.photoHash)) continue;
    if (sys::RemoveFile(path) != 0) {
      problems.push_back(
          Error{path, "cannot remove the photo placed beside the page", ErrnoText(errno)});
    }
  }
}

void PlaceOriginals(const PreparedRun& run, const CopyRecord* record,
                    std::vector<Error>& problems) {
  if (!PlacesOriginals(run)) return;
  for (const std::string& name : run.names) {
    // Only a photo the page shows: one that was read as a photo and has its copy.
    if (!PathExists(CopyPath(run.place.folder, CopyKind::kMedium, name))) continue;
    const std::string photo = run.place.photos + kSeparator + name;
    const std::string beside = run.place.folder + kSeparator + name;
    // A photo that is a link to one: the photo itself, not the link.
    if (sys::HardLink(photo, beside) == 0) continue;
    std::optional<Error> problem;
    if (errno == EEXIST) {
      // There already: the photo itself, or a copy of it as it is now; else one an earlier run
      // placed of the photo as it was, which gives way to the photo as it is. A file of that
      // name that the record knows nothing of is somebody else's.
      FileInfo there, here;
      if (sys::Stat(beside, &there) != 0 || sys::Stat(photo, &here) != 0) continue;
      if (there.SameFile(here)) continue;
      if (there.size == here.size) {
        const auto now = IdentifyPhoto(photo);
        if (now && HoldsPhoto(beside, nullptr, name, &now->hash)) continue;
      }
      if (!record || !HoldsPhoto(beside, record, name, nullptr)) {
        problems.push_back(
            Error{beside, "cannot place the photo beside the page",
                  "a file of that name is there and is not ours; the page's link to the photo "
                  "leads to it"});
        continue;
      }
      if (sys::RemoveFile(beside) != 0) {
        problems.push_back(
            Error{beside, "cannot replace the photo placed beside the page", ErrnoText(errno)});
        continue;
      }
      if (sys::HardLink(photo, beside) == 0) {
        continue;
      }
    }
    if (auto bytes = ReadRegularFile(photo, kMaxCopiedPhoto, "photo"); !bytes) {
      problem = bytes.error();
    } else if (auto written = WriteNewFile(beside, *bytes); !written) {
      problem = written.error();
    }
    if (problem) {
      problem->cause += "; the page's link to the photo leads nowhere";
      problems.push_back(std::move(*problem));
    }
  }
}

}  // namespace lumetry
