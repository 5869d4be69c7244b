#include "gallery/plan/record_keeper.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include "base/files.h"
#include "base/system_calls.h"
#include "gallery/store/own_files.h"

namespace lumetry {

void RecordKeeper::SetAsideIfUntrusted() {
  if (!loaded_.problem) return;
  Error problem = *loaded_.problem;
  if (Status setAside = SetRecordAside(folder_); setAside) {
    problem.cause += "; set aside as " + std::string(kSetAsideRecordName) + ", every copy kept";
    loaded_.textHash.clear();
    loaded_.entriesDigest.clear();
    loaded_.present = false;
  } else {
    writable_ = false;
    problem.cause += "; every copy kept, and " + setAside.error().Message();
  }
  problems_.push_back(std::move(problem));
}

void RecordKeeper::Prune(std::vector<CopyEntry>& orphans) {
  // Only from copy folders that are the gallery's own: a link would take the removal elsewhere.
  // Those that are not keep their orphans, and are named once.
  std::map<CopyKind, bool> inside;
  std::erase_if(orphans, [&](const CopyEntry& orphan) {
    auto [folder, first] = inside.try_emplace(orphan.kind, true);
    if (first) {
      if (Status stays = StaysInside(folder_, CopyFolder(orphan.kind), "copies"); !stays) {
        folder->second = false;
        problems_.push_back(stays.error());
      }
    }
    if (!folder->second) return false;
    const std::string path = CopyPath(folder_, orphan.kind, orphan.name);
    if (StampOf(path) != orphan.copy) return true;  // gone already, or no longer ours
    if (sys::RemoveFile(path) == 0) return true;
    problems_.push_back(Error{path, "cannot remove the orphaned copy", ErrnoText(errno)});
    return false;
  });
}

bool RecordKeeper::Write(RecordLines lines, bool evenEmpty) {
  if (!writable_) return false;
  std::vector<const CopyEntry*>& entries = lines.entries();
  if (entries.empty() && !loaded_.present && !evenEmpty) return true;
  // In the order of the names and kinds, each copy once: nearly always the order they come in,
  // the plan's, which is only looked over then.
  const auto before = [](const CopyEntry* a, const CopyEntry* b) {
    const int names = a->name.compare(b->name);
    return names != 0 ? names < 0 : a->kind < b->kind;
  };
  if (!std::is_sorted(entries.begin(), entries.end(), before)) {
    std::sort(entries.begin(), entries.end(), before);
  }
  // The text only where the file says something else: a run that changes nothing holds no
  // copy of its record's text, and builds none of its lines where the entries are those the
  // file was read or written with.
  std::string digest = EntriesDigest(entries);
  if (loaded_.present && !digest.empty() && digest == loaded_.entriesDigest) return true;
  std::string hash = RecordTextHash(entries);
  if (loaded_.present && hash == loaded_.textHash) {
    loaded_.entriesDigest = std::move(digest);
    return true;
  }
  const std::string text = RecordText(entries);
  appender_.Close();
  if (Status written = WriteCopyRecord(folder_, text); !written) {
    Report(written.error());
    return false;
  }
  loaded_.present = true;
  loaded_.textHash = std::move(hash);
  loaded_.entriesDigest = std::move(digest);
  return true;
}

void RecordKeeper::Note(const CopyEntry& entry) {
  if (!writable_) return;
  if (Status appended = appender_.Append(entry); !appended) Report(appended.error());
}

void RecordKeeper::Report(const Error& problem) {
  std::lock_guard lock(mutex_);
  for (const Error& known : problems_) {
    if (known.Message() == problem.Message()) return;
  }
  problems_.push_back(problem);
}

RecordLines RecordEntries(const std::string& folder, const std::vector<std::string>& names,
                          const CopyPlan& plan, const std::vector<CopyEntry>& orphansKept,
                          const std::vector<std::vector<CopyEntry>>* made, CopySizes* sizes) {
  RecordLines entries;
  std::size_t count = plan.others.size() + orphansKept.size();
  for (const PhotoPlan& photo : plan.photos) count += photo.copies.size();
  entries.reserve(count);  // at most one for each: no copy of them all as the list grows
  for (const CopyEntry& entry : plan.others) entries.Add(entry);
  for (const CopyEntry& entry : orphansKept) entries.Add(entry);
  // The entry of a copy there of photo `i`, with the size its header gave where it says none.
  auto add = [&](std::size_t i, CopyKind kind, const CopyEntry& entry) {
    const auto learned = sizes ? sizes->Note(i, kind, entry) : std::nullopt;
    if (!learned) {
      entries.Add(entry);
      return;
    }
    CopyEntry sized = entry;
    std::tie(sized.pixelWidth, sized.pixelHeight) = *learned;
    entries.AddOwn(std::move(sized));
  };
  for (std::size_t i = 0; i < plan.photos.size(); ++i) {
    const PhotoPlan& photo = plan.photos[i];
    const bool worked = made && photo.makes();
    for (const auto& [kind, step] : photo.copies) {
      if (!worked) {
        if (step.entry) add(i, kind, *step.entry);
        continue;
      }
      // The copy there is the entry with its stamp; where none is, an entry of a copy made and
      // not kept says so.
      const auto stamp = StampOf(CopyPath(folder, kind, names[i]));
      auto describes = [&](const CopyEntry& entry) {
        return stamp ? entry.placed && entry.copy == *stamp : !entry.placed;
      };
      const CopyEntry* found = nullptr;
      for (const CopyEntry& entry : (*made)[i]) {
        if (entry.kind == kind && describes(entry)) found = &entry;
      }
      if (!found && step.entry && describes(*step.entry)) found = &*step.entry;
      if (found) add(i, kind, *found);
    }
  }
  return entries;
}

}  // namespace lumetry
