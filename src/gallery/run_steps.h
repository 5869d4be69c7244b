// The steps of a run that ProcessGallery strings together: the record of copies it keeps, the
// page it writes and the report it gives. Internal to the gallery layer.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "gallery/copy_plan.h"
#include "gallery/copy_record.h"
#include "gallery/photo_texts.h"
#include "gallery/run.h"
#include "imaging/photo_text.h"

namespace lumetry {

inline constexpr std::string_view kCrLf = "\r\n";

// A heading, then one indented line per problem, names shown with their control characters.
void AppendProblems(std::string& report, std::string_view heading,
                    const std::vector<Error>& problems);

// The report of a run, CR LF line ends: the counts, the advice the classic report gives, the
// problems, and the plan when the run updated or pruned.
std::string BuildReport(const RunResult& result, bool pageSkipped, const UpdateOptions& update);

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
  std::optional<std::pair<int, int>> Note(std::size_t photo, CopyKind kind,
                                          const CopyEntry& entry);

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

// Writes the page of a run whose every photo was seen to, and first, unless asked not to, the
// viewer's files it needs, so that the page works as soon as it is there. A Responsive page is
// looked over once it is written. A page already there as it would be written is neither
// written nor looked over again. The pictures' sizes come from `sizes`. True when index.html
// was written anew.
bool WriteGalleryPage(const PreparedRun& run, bool addViewer, int jobs, RunResult& result,
                      const std::vector<PhotoTexts>& texts, CopySizes& sizes);

// What the photos of `run` say of themselves, for a page that shows it or orders by it; nothing
// for one that does neither. `known` holds what was read while copies were made. After `stop`,
// what comes back is unfinished (GatherPhotoTexts).
std::vector<PhotoTexts> PageTexts(const PreparedRun& run,
                                  std::span<const std::optional<imaging::PhotoText>> known,
                                  int jobs, std::stop_token stop);

// The last name of `directory`, trailing separators left out; for "." or ".." the name of the
// folder they stand for.
std::string FolderName(const std::string& directory);

// Removes the pages an earlier run wrote that this one does not: page `from` on (1 is
// index.html, 2 is index-2.html, ...), as long as each is there and is ours. True when one was.
bool RemovePagesFrom(const std::string& directory, int from);

// The entries a record is written with, each where it is held already (the plan's steps, the
// copies just made), none copied for the writing; but for those written otherwise than they are
// held, which the list holds itself.
class RecordLines {
 public:
  void reserve(std::size_t count) { entries_.reserve(count); }
  void Add(const CopyEntry& entry) { entries_.push_back(&entry); }
  void AddOwn(CopyEntry entry) { entries_.push_back(&own_.emplace_back(std::move(entry))); }
  std::vector<const CopyEntry*>& entries() { return entries_; }

 private:
  std::vector<const CopyEntry*> entries_;
  std::deque<CopyEntry> own_;  // those written otherwise: a deque's entries stay where they are
};

// Keeps the gallery's record of copies through a run: sets an untrusted record aside, writes
// the record as planned before the first copy, appends each copy as it is placed, and writes it
// again, compact, at the end.
class RecordKeeper {
 public:
  RecordKeeper(const std::string& folder, LoadedRecord loaded, std::vector<Error>& problems)
      : folder_(folder), loaded_(std::move(loaded)), problems_(problems), appender_(folder) {}

  const CopyRecord& record() const { return loaded_.record; }

  // Lets go of the record's entries, once the plan holds those the run needs: record() is empty
  // from then on. What the file held is still known, to tell whether a rewrite changes it.
  void ForgetEntries() { loaded_.record = CopyRecord{}; }

  // Moves an untrusted record out of the way. Until that is done no record is written.
  void SetAsideIfUntrusted();

  // Removes the orphans the record says we made and that are still as we made them.
  void Prune(std::vector<CopyEntry>& orphans);

  // Writes `entries` as the record unless the file already says just that. An empty record is
  // only written where there was one, or when `evenEmpty` asks for one to append to. False when
  // the record could not be written.
  bool Write(RecordLines lines, bool evenEmpty = false);

  // Notes a copy about to take its name. A copy is placed even when the record cannot take
  // it: it is then a copy the record does not know, kept as such, never lost.
  void Note(const CopyEntry& entry);

 private:
  void Report(const Error& problem);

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
// the earlier entries has its stamp. With `sizes`, each copy there of a photo of the list is
// noted in it (CopySizes::Note).
// The lines refer to the plan, to `orphansKept` and to `made`, which must outlive them.
RecordLines RecordEntries(const std::string& folder, const std::vector<std::string>& names,
                          const CopyPlan& plan, const std::vector<CopyEntry>& orphansKept,
                          const std::vector<std::vector<CopyEntry>>* made,
                          CopySizes* sizes = nullptr);

}  // namespace lumetry
