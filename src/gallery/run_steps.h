// The steps of a run that ProcessGallery strings together: its folders, the record of copies it
// keeps, the page it writes and the report it gives. Internal to the gallery layer.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gallery/copy_plan.h"
#include "gallery/copy_record.h"
#include "gallery/run.h"

namespace lumetry {

inline constexpr std::string_view kCrLf = "\r\n";

// The folders a run works in, separator runs collapsed.
struct RunFolders {
  std::string photos;
  std::string medium;
  std::string small;
};

// A heading, then one indented line per problem, names shown with their control characters.
void AppendProblems(std::string& report, std::string_view heading,
                    const std::vector<Error>& problems);

// The report of a run, CR LF line ends: the counts, the advice the classic report gives, the
// problems, and the plan when the run updated or pruned.
std::string BuildReport(const RunResult& result, bool pageSkipped, const UpdateOptions& update);

// Writes the page of a run whose every photo was seen to, and first, unless asked not to, the
// viewer's files it needs, so that the page works as soon as it is there. A Responsive page is
// looked over once it is written.
void WriteGalleryPage(const GallerySettings& settings, const RunRequest& request,
                      const std::string& directory, RunResult& result);

// Keeps the gallery's record of copies through a run: sets an untrusted record aside, writes
// the record as planned before the first copy, appends each copy as it is placed, and writes it
// again, compact, at the end.
class RecordKeeper {
 public:
  RecordKeeper(const std::string& folder, LoadedRecord loaded, std::vector<Error>& problems)
      : folder_(folder), loaded_(std::move(loaded)), problems_(problems), appender_(folder) {}

  const CopyRecord& record() const { return loaded_.record; }

  // Moves an untrusted record out of the way. Until that is done no record is written.
  void SetAsideIfUntrusted() {
    if (!loaded_.problem) return;
    Error problem = *loaded_.problem;
    if (Status setAside = SetRecordAside(folder_); setAside) {
      problem.cause += "; set aside as " + std::string(kSetAsideRecordName) + ", every copy kept";
      loaded_.textHash.clear();
      loaded_.present = false;
    } else {
      writable_ = false;
      problem.cause += "; every copy kept, and " + setAside.error().Message();
    }
    problems_.push_back(std::move(problem));
  }

  // Removes the orphans the record says we made and that are still as we made them.
  void Prune(std::vector<CopyEntry>& orphans) {
    std::erase_if(orphans, [&](const CopyEntry& orphan) {
      const std::string path = CopyPath(folder_, orphan.kind, orphan.name);
      if (StampOf(path) != orphan.copy) return true;  // gone already, or no longer ours
      if (unlink(path.c_str()) == 0) return true;
      problems_.push_back(Error{path, "cannot remove the orphaned copy", ErrnoText(errno)});
      return false;
    });
  }

  // Writes `entries` as the record unless the file already says just that. An empty record is
  // only written where there was one, or when `evenEmpty` asks for one to append to. False when
  // the record could not be written.
  bool Write(std::vector<CopyEntry> entries, bool evenEmpty = false) {
    if (!writable_) return false;
    if (entries.empty() && !loaded_.present && !evenEmpty) return true;
    std::sort(entries.begin(), entries.end(), [](const CopyEntry& a, const CopyEntry& b) {
      return a.name != b.name ? a.name < b.name : a.kind < b.kind;
    });
    const std::string text = RecordText(entries);
    std::string hash = RecordHash(text);
    if (loaded_.present && hash == loaded_.textHash) return true;
    if (Status written = WriteCopyRecord(folder_, text); !written) {
      Report(written.error());
      return false;
    }
    loaded_.present = true;
    loaded_.textHash = std::move(hash);
    return true;
  }

  // Notes a copy about to take its name. A copy is placed even when the record cannot take
  // it: it is then a copy the record does not know, kept as such, never lost.
  void Note(const CopyEntry& entry) {
    if (!writable_) return;
    if (Status appended = appender_.Append(entry); !appended) Report(appended.error());
  }

 private:
  void Report(const Error& problem) {
    std::lock_guard lock(mutex_);
    for (const Error& known : problems_) {
      if (known.Message() == problem.Message()) return;
    }
    problems_.push_back(problem);
  }

  std::string folder_;
  LoadedRecord loaded_;
  std::vector<Error>& problems_;
  RecordAppender appender_;
  std::mutex mutex_;
  bool writable_ = true;
};

// The record's entries: our copies of photos outside the list, the orphans that stay, and those
// of the photos of the list as the plan left them and as the run changed them. With `made`, a
// photo the run worked on is looked at again, and its copy there is whichever of the made and
// the earlier entries has its stamp.
std::vector<CopyEntry> RecordEntries(const RunFolders& folders,
                                     const std::vector<std::string>& names, const CopyPlan& plan,
                                     const std::vector<CopyEntry>& orphansKept,
                                     const std::vector<std::vector<CopyEntry>>* made);

}  // namespace lumetry
