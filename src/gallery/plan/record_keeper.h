// The gallery's record of copies as a run keeps it: written as planned before the first copy,
// each copy appended as it is placed, and written again, compact, at the end.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "gallery/plan/copy_plan.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/copy_sizes.h"

namespace lumetry {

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
