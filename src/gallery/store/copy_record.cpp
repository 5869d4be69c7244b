#include "gallery/store/copy_record.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/line_codec.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/store/own_files.h"

namespace lumetry {
namespace {

// Each line ends with a check of its own text, so a damaged line is never taken for a copy's
// facts; the first line says what the file is and how many entries the last rewrite put in it.
// The fields are written and read as base/line_codec.h has it.
constexpr std::string_view kMagic = "lumetry-copies";
// Version 2 adds to each line the copy's hash and whether it was placed, version 3 the copy's
// size in pixels. A record of an earlier version is read as well, its copies placed and their
// hashes and sizes unknown, and so are its lines in a record of a later version and the other
// way round: a run whose rewrite of an old record failed appends lines of its own version to it.
constexpr int kVersion = 3;
constexpr int kFirstVersion = 1;
constexpr std::size_t kEntryFields = 17;  // before the check
constexpr std::size_t kSecondVersionFields = 15;
constexpr std::size_t kFirstVersionFields = 13;
constexpr std::string_view kConverted = "srgb";
constexpr std::string_view kKept = "profile";
constexpr std::string_view kPlaced = "placed";
constexpr std::string_view kNotSmaller = "not-smaller";
// No line we write comes near this (a name is at most a few hundred bytes): a longer one is not
// ours, and reading it whole would let a file steer how much memory a run takes.
constexpr std::size_t kMaxLineBytes = 16 << 10;
constexpr std::size_t kReadPiece = 64 << 10;

std::string RecordPath(const std::string& folder) {
  return folder + kSeparator + std::string(kCopyRecordName);
}

std::string RecordHash(const XXH128_hash_t& hash) {
  char digits[33];
  std::snprintf(digits, sizeof digits, "%016llx%016llx",
                static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return digits;
}

// The check of a line's text: its XXH32, in eight lower-case hexadecimal digits.
constexpr std::size_t kCheckDigits = 8;
std::array<char, kCheckDigits> CheckDigits(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::uint32_t check = XXH32(text.data(), text.size(), 0);
  std::array<char, kCheckDigits> digits;
  for (std::size_t i = kCheckDigits; i-- > 0; check >>= 4) digits[i] = kHex[check & 0xF];
  return digits;
}

std::string LineCheck(std::string_view text) {
  const auto digits = CheckDigits(text);
  return std::string(digits.begin(), digits.end());
}

// Ends the line whose text starts at `start` of `out` with its check and its line end.
void EndLine(std::string& out, std::size_t start) {
  const std::string check = LineCheck(std::string_view(out).substr(start));
  out += kFieldSeparator;
  out += check;
  out += '\n';
}

// A photo's name in the gallery folder, as a listing of the folder gives it: a record that names
// anything else (another folder, "..") could steer --prune or a remake outside the gallery.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kSeparators) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string_view TurnName(Turn turn) {
  switch (turn) {
    case Turn::kLeft:
      return "left";
    case Turn::kRight:
      return "right";
    default:
      return "none";
  }
}

std::optional<Turn> TurnNamed(std::string_view name) {
  if (name == "none") return Turn::kNone;
  if (name == "left") return Turn::kLeft;
  if (name == "right") return Turn::kRight;
  return std::nullopt;
}

template <typename Number>
bool TakeNumber(std::string_view field, Number& number) {
  const auto parsed = ParseNumber<Number>(field);
  if (parsed) number = *parsed;
  return parsed.has_value();
}

// The text of a line whose check is right, without the check; nothing for a damaged line.
std::optional<std::string_view> CheckedText(std::string_view line) {
  const std::size_t tab = line.rfind(kFieldSeparator);
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view text = line.substr(0, tab);
  const auto digits = CheckDigits(text);
  if (line.substr(tab + 1) != std::string_view(digits.data(), digits.size())) return std::nullopt;
  return text;
}

// The entry a line's fields hold, nothing for fields that are not one.
std::optional<CopyEntry> ParseEntry(const std::vector<std::string_view>& fields) {
  const std::size_t count = fields.size();
  if (count != kEntryFields && count != kSecondVersionFields && count != kFirstVersionFields) {
    return std::nullopt;
  }
  if (fields[12] != kKept && fields[12] != kConverted) return std::nullopt;
  CopyEntry entry;
  if (count >= kSecondVersionFields) {
    if (fields[14] != kPlaced && fields[14] != kNotSmaller) return std::nullopt;
    auto copyHash = UnescapedField(fields[13]);
    if (!copyHash) return std::nullopt;
    entry.copyHash = std::move(*copyHash);
    entry.placed = fields[14] == kPlaced;
  }
  // Both sizes, each above 0, or neither.
  if (count == kEntryFields && (!fields[15].empty() || !fields[16].empty())) {
    if (!TakeNumber(fields[15], entry.pixelWidth) || !TakeNumber(fields[16], entry.pixelHeight) ||
        entry.pixelWidth <= 0 || entry.pixelHeight <= 0) {
      return std::nullopt;
    }
  }
  entry.shape.keptProfile = fields[12] == kKept;
  const auto kind = KindOfFolder(fields[0]);
  auto name = UnescapedField(fields[1]);
  auto photoHash = UnescapedField(fields[4]);
  const auto turn = TurnNamed(fields[7]);
  auto maker = UnescapedField(fields[9]);
  if (!kind || !name || !IsPlainName(*name) || !photoHash || !turn || !maker) return std::nullopt;
  entry.kind = *kind;
  entry.name = std::move(*name);
  entry.photoHash = std::move(*photoHash);
  entry.shape.turn = *turn;
  entry.maker = std::move(*maker);
  const bool numbers =
      TakeNumber(fields[2], entry.photo.size) && TakeNumber(fields[3], entry.photo.mtimeNs) &&
      TakeNumber(fields[5], entry.shape.width) && TakeNumber(fields[6], entry.shape.quality) &&
      TakeNumber(fields[8], entry.orientation) && TakeNumber(fields[10], entry.copy.size) &&
      TakeNumber(fields[11], entry.copy.mtimeNs);
  if (!numbers) return std::nullopt;
  return entry;
}

// Appends the entry's line, its check and its line end.
void AppendEntryLine(std::string& out, const CopyEntry& entry) {
  const std::size_t start = out.size();
  LineJoiner line(out);
  line.Field(CopyFolder(entry.kind))
      .Field(entry.name)
      .Number(entry.photo.size)
      .Number(entry.photo.mtimeNs)
      .Field(entry.photoHash)
      .Number(entry.shape.width)
      .Number(entry.shape.quality)
      .Field(TurnName(entry.shape.turn))
      .Number(entry.orientation)
      .Field(entry.maker)
      .Number(entry.copy.size)
      .Number(entry.copy.mtimeNs)
      .Field(entry.shape.keptProfile ? kKept : kConverted)
      .Field(entry.copyHash)
      .Field(entry.placed ? kPlaced : kNotSmaller);
  if (entry.pixelWidth > 0 && entry.pixelHeight > 0) {
    line.Number(entry.pixelWidth).Number(entry.pixelHeight);
  } else {
    line.Field("").Field("");  // not known
  }
  EndLine(out, start);
}

// A field as AppendEscapedField writes what UnescapedField reads of it: each byte that needs
// it escaped, in upper-case digits, and no other.
bool EscapedAsWritten(std::string_view field) {
  const bool plain = std::none_of(field.begin(), field.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '%';
  });
  if (plain) return true;  // as most fields are
  const auto unescaped = UnescapedField(field);
  if (!unescaped) return false;
  std::string again;
  AppendEscapedField(again, *unescaped);
  return again == field;
}

// A number as LineJoiner::Number writes it: no sign but a minus, no leading zero, no "-0".
bool NumberAsWritten(std::string_view field) {
  if (field.starts_with('-')) {
    field.remove_prefix(1);
    if (field == "0") return false;
  }
  return !field.empty() && (field == "0" || field[0] != '0') &&
         std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The bytes of what an entry holds, for EntriesDigest: each field in turn, every string led by
// its length, so that no two entries give the same bytes.
void AppendDigestBytes(std::string& out, const CopyEntry& entry) {
  auto number = [&](std::int64_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof bytes);
  };
  auto text = [&](std::string_view value) {
    number(static_cast<std::int64_t>(value.size()));
    out += value;
  };
  number(entry.kind.small);
  number(entry.kind.density);
  number(static_cast<std::int64_t>(entry.kind.format));
  text(entry.name);
  number(entry.photo.size);
  number(entry.photo.mtimeNs);
  text(entry.photoHash);
  number(entry.shape.width);
  number(entry.shape.quality);
  number(static_cast<std::int64_t>(entry.shape.turn));
  number(entry.shape.keptProfile);
  number(entry.orientation);
  text(entry.maker);
  number(entry.copy.size);
  number(entry.copy.mtimeNs);
  text(entry.copyHash);
  number(entry.placed);
  number(entry.pixelWidth);
  number(entry.pixelHeight);
}

void UpdateDigest(XXH3_state_s* state, const CopyEntry& entry, std::string& scratch) {
  scratch.clear();
  AppendDigestBytes(scratch, entry);
  XXH3_128bits_update(state, scratch.data(), scratch.size());
}

// The digest once every entry is in it: their count ends it.
std::string FinishDigest(XXH3_state_s* state, std::size_t entries) {
  const auto count = static_cast<std::uint64_t>(entries);
  XXH3_128bits_update(state, &count, sizeof count);
  return RecordHash(XXH3_128bits_digest(state));
}

void AppendFirstLine(std::string& out, std::size_t entries) {
  const std::size_t start = out.size();
  LineJoiner(out).Field(kMagic).Number(kVersion).Number(entries);
  EndLine(out, start);
}

}  // namespace

RecordReader::RecordReader(std::string path)
    : path_(std::move(path)), hash_(XXH3_createState()), digest_(XXH3_createState()) {
  if (hash_) XXH3_128bits_reset(hash_);
  if (digest_) XXH3_128bits_reset(digest_);
}

RecordReader::~RecordReader() {
  XXH3_freeState(hash_);
  XXH3_freeState(digest_);
}

bool RecordReader::AsWritten(const CopyEntry& entry) const {
  if (fields_.size() != kEntryFields) return false;
  for (const std::size_t number : {2, 3, 5, 6, 8, 10, 11}) {
    if (!NumberAsWritten(fields_[number])) return false;
  }
  for (const std::size_t pixels : {15, 16}) {
    if (!fields_[pixels].empty() && !NumberAsWritten(fields_[pixels])) return false;
  }
  for (const std::size_t escaped : {1, 4, 9, 13}) {
    if (!EscapedAsWritten(fields_[escaped])) return false;
  }
  // In the order a rewrite sorts them in, each copy once.
  return entries_ == 0 || lastName_ < entry.name ||
         (lastName_ == entry.name && lastKind_ < entry.kind);
}

bool RecordReader::Untrusted(std::string cause) {
  loaded_.record = CopyRecord{};
  loaded_.problem = Error{path_, "", std::move(cause)};
  return false;
}

bool RecordReader::Feed(std::string_view piece) {
  if (loaded_.problem) return false;
  if (hash_) XXH3_128bits_update(hash_, piece.data(), piece.size());
  sawBytes_ = sawBytes_ || !piece.empty();
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    if (pending_.size() + part.size() > kMaxLineBytes) {
      return Untrusted(lineNumber_ == 0 ? "the record of copies is not one of ours"
                                        : "the record of copies is damaged (line " +
                                              std::to_string(lineNumber_ + 1) + " is too long)");
    }
    if (end == std::string_view::npos) {
      pending_ += part;
      return true;
    }
    piece.remove_prefix(end + 1);
    if (pending_.empty()) {
      if (!TakeLine(part)) return false;
    } else {
      pending_ += part;
      const bool taken = TakeLine(pending_);
      pending_.clear();
      if (!taken) return false;
    }
  }
  return true;
}

bool RecordReader::TakeLine(std::string_view line) {
  ++lineNumber_;
  const auto checked = CheckedText(line);
  if (lineNumber_ == 1) {
    SplitFields(checked.value_or(line), fields_);
    if (fields_[0] != kMagic) return Untrusted("the record of copies is not one of ours");
    int version = 0;
    if (!checked || fields_.size() != 3 || !TakeNumber(fields_[1], version) ||
        !TakeNumber(fields_[2], declared_)) {
      return Untrusted("the record of copies is damaged (line 1)");
    }
    if (version < kFirstVersion || version > kVersion) {
      return Untrusted("the record of copies was written by another version of Lumetry");
    }
    asWritten_ = version == kVersion && NumberAsWritten(fields_[1]) && NumberAsWritten(fields_[2]);
    return true;
  }
  if (checked) SplitFields(*checked, fields_);
  auto entry = checked ? ParseEntry(fields_) : std::nullopt;
  if (!entry) {
    return Untrusted("the record of copies is damaged (line " + std::to_string(lineNumber_) + ")");
  }
  asWritten_ = asWritten_ && digest_ && AsWritten(*entry);
  if (asWritten_) {
    UpdateDigest(digest_, *entry, scratch_);
    lastName_ = entry->name;
    lastKind_ = entry->kind;
  }
  loaded_.record.Add(std::move(*entry));
  ++entries_;
  return true;
}

LoadedRecord RecordReader::Finish() {
  loaded_.present = true;
  // Only whole lines count: a last line without its line end was cut short by a kill, and is
  // skipped.
  if (!loaded_.problem && lineNumber_ == 0) {
    Untrusted(sawBytes_ ? "the record of copies is not one of ours"
                        : "the record of copies is empty");
  }
  if (!loaded_.problem && entries_ < declared_) {
    Untrusted("the record of copies is cut short (" + std::to_string(entries_) + " of " +
              std::to_string(declared_) + " entries)");
  }
  if (!loaded_.problem && hash_) loaded_.textHash = RecordHash(XXH3_128bits_digest(hash_));
  // Only a file that ends where its last whole line does, holding as many entries as its first
  // line says, is the text a rewrite of its entries gives.
  if (!loaded_.problem && digest_ && asWritten_ && pending_.empty() && entries_ == declared_) {
    loaded_.entriesDigest = FinishDigest(digest_, entries_);
  }
  pending_.clear();
  return std::move(loaded_);
}

LoadedRecord ReadCopyRecord(const std::string& folder) {
  const std::string path = RecordPath(folder);
  RecordReader reader(path);
  auto failed = [&](std::string what, std::string cause) {
    LoadedRecord loaded;
    loaded.present = true;
    loaded.problem = Error{path, std::move(what), std::move(cause)};
    return loaded;
  };
  // Never through a link: the record is the gallery's own file, and one that leads elsewhere is
  // not ours. O_NONBLOCK: a FIFO put there must not hold the run.
  const int fd = sys::Open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return LoadedRecord{};
    if (errno == ELOOP) return failed("", "the record of copies is a link, not one of ours");
    return failed("cannot read the record of copies", ErrnoText(errno));
  }
  FileInfo st;
  if (sys::FileStat(fd, &st) != 0 || !st.regular()) {
    sys::Close(fd);
    return failed("", "the record of copies is not one of ours");
  }
  std::vector<char> piece(kReadPiece);
  for (;;) {
    const ssize_t n = sys::Read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      sys::Close(fd);
      return failed("cannot read the record of copies", ErrnoText(code));
    }
    if (n == 0 || !reader.Feed({piece.data(), static_cast<std::size_t>(n)})) break;
  }
  sys::Close(fd);
  return reader.Finish();
}

std::string RecordHash(std::string_view text) {
  return RecordHash(XXH3_128bits(text.data(), text.size()));
}

Status SetRecordAside(const std::string& folder) {
  const std::string from = RecordPath(folder);
  const std::string to = folder + kSeparator + std::string(kSetAsideRecordName);
  if (sys::Rename(from, to) != 0 && errno != ENOENT) {
    return Error{from, "cannot set the record of copies aside", ErrnoText(errno)};
  }
  return {};
}

namespace {

// The entry itself, whether a list holds entries or where they are.
const CopyEntry& EntryOf(const CopyEntry& entry) { return entry; }
const CopyEntry& EntryOf(const CopyEntry* entry) { return *entry; }

template <typename Entries>
std::string DigestOf(const Entries& entries) {
  XXH3_state_s* state = XXH3_createState();
  if (!state) return {};
  XXH3_128bits_reset(state);
  std::string scratch;
  for (const auto& entry : entries) UpdateDigest(state, EntryOf(entry), scratch);
  std::string digest = FinishDigest(state, entries.size());
  XXH3_freeState(state);
  return digest;
}

template <typename Entries>
std::string TextOf(const Entries& entries) {
  // Room for the whole text at once, not a copy at each doubling: the fields of words and
  // numbers take under 160 bytes a line, the others what they hold (more only where escaped).
  std::size_t size = 64;
  for (const auto& each : entries) {
    const CopyEntry& entry = EntryOf(each);
    size += 160 + entry.name.size() + entry.photoHash.size() + entry.maker.size() +
            entry.copyHash.size();
  }
  std::string text;
  text.reserve(size);
  AppendFirstLine(text, entries.size());
  for (const auto& entry : entries) AppendEntryLine(text, EntryOf(entry));
  return text;
}

template <typename Entries>
std::string TextHashOf(const Entries& entries) {
  XXH3_state_s* state = XXH3_createState();
  if (!state) return lumetry::RecordHash(std::string_view(TextOf(entries)));
  XXH3_128bits_reset(state);
  std::string line;  // one line at a time
  AppendFirstLine(line, entries.size());
  XXH3_128bits_update(state, line.data(), line.size());
  for (const auto& entry : entries) {
    line.clear();
    AppendEntryLine(line, EntryOf(entry));
    XXH3_128bits_update(state, line.data(), line.size());
  }
  std::string hash = RecordHash(XXH3_128bits_digest(state));
  XXH3_freeState(state);
  return hash;
}

}  // namespace

std::string EntriesDigest(const std::vector<CopyEntry>& entries) { return DigestOf(entries); }
std::string EntriesDigest(const std::vector<const CopyEntry*>& entries) {
  return DigestOf(entries);
}

std::string RecordText(const std::vector<CopyEntry>& entries) { return TextOf(entries); }
std::string RecordText(const std::vector<const CopyEntry*>& entries) { return TextOf(entries); }

std::string RecordTextHash(const std::vector<CopyEntry>& entries) { return TextHashOf(entries); }
std::string RecordTextHash(const std::vector<const CopyEntry*>& entries) {
  return TextHashOf(entries);
}

Status WriteCopyRecord(const std::string& folder, std::string_view text) {
  return ReplaceFile(RecordPath(folder), text);
}

RecordAppender::RecordAppender(const std::string& folder) : path_(RecordPath(folder)) {}

RecordAppender::~RecordAppender() {
  if (fd_ >= 0) SystemCalls().close(fd_);
}

void RecordAppender::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) SystemCalls().close(std::exchange(fd_, -1));
}

Status RecordAppender::Append(const CopyEntry& entry) {
  std::string line;
  AppendEntryLine(line, entry);
  std::lock_guard lock(mutex_);
  FileSystemCalls& calls = SystemCalls();
  if (fd_ < 0) {
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    fd_ = calls.open(path_.c_str(), kFlags | O_APPEND, 0);
    if (fd_ < 0 && (errno == EPERM || errno == EINVAL || errno == ENOTSUP)) {
      fd_ = calls.open(path_.c_str(), kFlags, 0);
    }
    if (fd_ < 0) {
      const int code = errno;
      return Error{path_, "cannot add to the record of copies",
                   code == ELOOP ? "it is a link" : ErrnoText(code)};
    }
  }
  // A line that does not go in whole is taken back, so the next one starts on a line of its own.
  const std::int64_t before = sys::SeekToEnd(fd_);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = calls.write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      if (before >= 0 && sys::Truncate(fd_, before) != 0) {
        // The cut-off line stays; the next read of the record finds it damaged and sets it aside.
      }
      return Error{path_, "cannot add to the record of copies", ErrnoText(code)};
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace lumetry
