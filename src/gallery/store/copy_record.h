// The gallery's record of the copies it made: for each copy, what it was made from and how, and
// the copy's own stamp, by which a later run knows the copy is still the one it made. A copy the
// record does not know is somebody else's and is never replaced.
//
// The record is one text file in the gallery folder. A run rewrites it whole, in one step, when
// it starts making copies and when it ends; in between, each copy's line is appended just before
// the copy takes its name, so a run that is killed still leaves every copy it placed known.
// Several lines may then name the same copy; the one whose copy stamp matches the file there
// tells what the file is.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/files.h"
#include "base/result.h"
#include "gallery/copies/renditions.h"

struct XXH3_state_s;

namespace lumetry {

// What shapes a copy besides its photo.
struct CopyShape {
  int width = 0;    // the longer side it was made for
  int quality = 0;  // JPEG quality (the other formats' settings follow from it)
  Turn turn = Turn::kNone;
  bool keptProfile = false;  // the photo's colours and profile kept, not converted to sRGB

  friend bool operator==(const CopyShape&, const CopyShape&) = default;
};

// The maker stamp of a copy taken into the record as it was found (--adopt).
inline constexpr std::string_view kAdoptedMaker = "adopted";

struct CopyEntry {
  CopyKind kind = CopyKind::kMedium;
  std::string name;  // the photo's name in the gallery folder
  FileStamp photo;
  std::string photoHash;
  CopyShape shape;
  int orientation = 1;
  std::string maker;  // imaging::CopyMakerStamp() of what made it, or kAdoptedMaker
  FileStamp copy;
  // PhotoHash of the copy's bytes, by which the copy is still known once its time changed (a
  // gallery copied, restored or moved); empty where a record of an earlier version did not say.
  std::string copyHash = {};
  // False for a copy in another format than JPEG that was made and came out no smaller than the
  // JPEG copy of its size: it is not kept, and a browser is sent the JPEG one. `copy` then holds
  // the size it came to, at time 0.
  bool placed = true;
  // The copy's size in pixels, as stored and as shown (our copies carry no orientation tag): a
  // page gives its pictures their sizes from here, without opening the copies. 0 x 0 where the
  // record does not say, as a line of an earlier version does not.
  int pixelWidth = 0;
  int pixelHeight = 0;
};

class CopyRecord {
 public:
  void Add(CopyEntry entry);
  // The newest entry for the copy `kind` of `name` whose copy stamp is `copy`: what the file at
  // the copy's path is, if we made it. Null for a copy the record does not know.
  const CopyEntry* Find(CopyKind kind, const std::string& name, const FileStamp& copy) const;
  // The entries of placed copies of `kind` of `name` whose copy has the size `size` and whose
  // hash is known, newest first: those a copy of that size whose time changed may be.
  std::vector<const CopyEntry*> SameSize(CopyKind kind, const std::string& name,
                                         std::int64_t size) const;
  // The newest entry for the copy `kind` of `name`, when it says that the copy was made and not
  // kept (CopyEntry::placed); null otherwise.
  const CopyEntry* Unplaced(CopyKind kind, const std::string& name) const;
  // The width every entry of `kind` was made with, when they all agree: what the copies of a
  // gallery that kept no settings were made with. Nothing for none, or for widths that differ.
  std::optional<int> CommonWidth(CopyKind kind) const;
  // The kinds of copy the record has entries for of the photo `name`, each once; with
  // `leftOut`, but for those.
  std::vector<CopyKind> KindsOf(const std::string& name) const;
  std::vector<CopyKind> KindsOf(const std::string& name,
                                const std::vector<CopyKind>& leftOut) const;
  // The photo names the record has entries for, each once.
  std::vector<std::string> Names() const;
  // True when some entry of `name` was made from a photo whose bytes hash to `photoHash`.
  bool MadeFrom(const std::string& name, std::string_view photoHash) const;
  bool empty() const { return entries_.empty(); }

 private:
  std::unordered_map<std::string, std::vector<CopyEntry>> entries_;  // by name
};

struct LoadedRecord {
  CopyRecord record;
  bool present = false;  // a record file was there
  std::string textHash;  // RecordHash of the file as read, when it is trusted
  // EntriesDigest of the entries as read, in the file's order, when the file is just the text
  // RecordText gives of them; empty otherwise. A rewrite with entries of this digest would
  // write the very bytes the file holds, which is known without building its text.
  std::string entriesDigest;
  std::optional<Error> problem;  // why the file is not trusted; the record is then empty
};

// A hash of a record's whole text, to tell whether a rewrite would change the file.
std::string RecordHash(std::string_view text);

// A hash of what `entries` hold, in their order, field by field: entries of the same digest
// are the same entries, and RecordText gives them the same text.
std::string EntriesDigest(const std::vector<CopyEntry>& entries);
std::string EntriesDigest(const std::vector<const CopyEntry*>& entries);

// Reads a record file's text piece by piece as it comes, holding one line at most: a record
// that is not ours cannot make a run take more memory than its entries need. A line longer than
// any we write makes the record untrusted.
class RecordReader {
 public:
  explicit RecordReader(std::string path);  // the record's path, for its problems
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Takes the next piece of the file. False once the record is found untrusted: the rest of
  // the file need not be read.
  bool Feed(std::string_view piece);
  // The record, once every piece was fed; as ReadCopyRecord gives it.
  LoadedRecord Finish();

 private:
  bool TakeLine(std::string_view line);
  bool Untrusted(std::string cause);
  // Whether the line just read is as AppendEntryLine writes `entry`, after those before it.
  bool AsWritten(const CopyEntry& entry) const;

  std::string path_;
  LoadedRecord loaded_;
  XXH3_state_s* hash_;
  XXH3_state_s* digest_;  // EntriesDigest of the entries so far, while the file is as written
  bool asWritten_ = true;
  std::string lastName_;  // of the entry before, while the file is as written
  CopyKind lastKind_;
  std::string scratch_;                   // the bytes of one entry for the digest
  std::string pending_;                   // the start of a line whose end has not come yet
  std::vector<std::string_view> fields_;  // of the line being read
  std::size_t lineNumber_ = 0;
  std::size_t declared_ = 0;
  std::size_t entries_ = 0;
  bool sawBytes_ = false;
};

// Reads the record of the gallery in `folder`. A missing record is an empty one. A record that
// is damaged, cut short or not ours is not trusted: the result is empty and says why. A last
// line without its line end, left by a run that was killed while appending it, is skipped.
LoadedRecord ReadCopyRecord(const std::string& folder);

// Moves an untrusted record out of the way (to kSetAsideRecordName, replacing an older one), so
// that the run can start a new one. The file itself is kept for whoever wants to look at it.
Status SetRecordAside(const std::string& folder);

// The whole record file holding `entries`, one line each, in the order given.
std::string RecordText(const std::vector<CopyEntry>& entries);
std::string RecordText(const std::vector<const CopyEntry*>& entries);
// RecordHash(RecordText(entries)), worked out line by line: a rewrite that would change nothing
// is known as such without the record's whole text in memory.
std::string RecordTextHash(const std::vector<CopyEntry>& entries);
std::string RecordTextHash(const std::vector<const CopyEntry*>& entries);

// Writes `text` as the record of the gallery in `folder`, in one step.
Status WriteCopyRecord(const std::string& folder, std::string_view text);

// Appends entries to the record on disk, one whole line per write, from any thread. The record
// must be there, ending with a whole line, before the first entry (WriteCopyRecord). Only the run
// that holds the gallery's lock appends, so a file system that refuses appending (some FUSE
// mounts) is written at the end of the file instead.
class RecordAppender {
 public:
  explicit RecordAppender(const std::string& folder);
  ~RecordAppender();
  RecordAppender(const RecordAppender&) = delete;
  RecordAppender& operator=(const RecordAppender&) = delete;

  Status Append(const CopyEntry& entry);

  // Lets go of the record, which Windows renames nothing over while it is open; the next Append
  // opens it again.
  void Close();

 private:
  std::string path_;
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace lumetry
