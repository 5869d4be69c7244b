// Remaking exactly what changed: the record of copies, the plan, --update, --adopt, --prune and
// --dry-run, through the same run the front ends use.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "base/text.h"
#include "gallery/run/run.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/own_files.h"
#include "imaging/image.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SameBytes;
using testing::SizeOf;
using testing::TempDir;
using testing::Undecodable;
using testing::WriteFile;
using testing::WritePhoto;

using Version = testing::FileVersion;

// A gallery of three photos of different shapes, run the way a front end runs it.
class Gallery {
 public:
  Gallery() {
    WritePhoto(dir / "a.jpg", 640, 480);
    WritePhoto(dir / "b.jpg", 480, 640);
    WritePhoto(dir / "c.jpg", 800, 600);
    request.settings = GallerySettings::StartValues();
    request.settings.sourceDirectory = dir.path();
    request.jobs = 2;
  }

  RunResult Run(UpdateOptions update = {}) {
    request.update = update;
    RunObserver quiet;
    return ProcessGallery(request, quiet);
  }

  // Every file under the gallery folder, by path relative to it.
  std::map<std::string, Version> Files() const {
    std::map<std::string, Version> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string path = testing::Utf8Path(entry.path());
      files[testing::Utf8Path(fs::relative(entry.path(), dir.path()))] = {
          ReadFile(path), testing::ModifiedNs(path)};
    }
    return files;
  }

  std::map<std::string, Version> Copies() const { return testing::CopySnapshot(dir.path()); }

  TempDir dir;
  RunRequest request;
};

// The copies whose bytes or time differ between two looks.
std::vector<std::string> Changed(const std::map<std::string, Version>& before,
                                 const std::map<std::string, Version>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, version] : after) {
    const auto was = before.find(path);
    if (was == before.end() || was->second != version) changed.push_back(path);
  }
  return changed;
}

constexpr UpdateOptions kUpdate{.remakeChanged = true};

struct ChangeCase {
  const char* name;
  std::function<void(Gallery&)> change;
  std::vector<std::string> remade;  // the copies --update replaces
  const char* planLine;             // the line the plan gives, or "" for none
};

const ChangeCase kChanges[] = {
    {"MediumWidth",
     [](Gallery& g) { g.request.settings.mediumWidth = 800; },
     {"medium/a.jpg", "medium/b.jpg", "medium/c.jpg"},
     "   a.jpg: to remake: medium width 500 \u2192 800\r\n"},
    {"SmallWidth",
     [](Gallery& g) { g.request.settings.smallWidth = 150; },
     {"small/a.jpg", "small/b.jpg", "small/c.jpg"},
     "   b.jpg: to remake: small width 100 \u2192 150\r\n"},
    {"Quality",
     [](Gallery& g) { g.request.settings.qualityStep = 7; },
     {"medium/a.jpg", "medium/b.jpg", "medium/c.jpg", "small/a.jpg", "small/b.jpg", "small/c.jpg"},
     "   c.jpg: to remake: quality 95 \u2192 97\r\n"},
    {"TurnAdded",
     [](Gallery& g) { g.request.rotations.left.push_back(g.dir / "b.jpg"); },
     {"medium/b.jpg", "small/b.jpg"},
     "   b.jpg: to remake: turned left\r\n"},
    {"PhotoEdited",
     [](Gallery& g) { WritePhoto(g.dir / "a.jpg", 640, 400); },
     {"medium/a.jpg", "small/a.jpg"},
     "   a.jpg: to remake: photo changed\r\n"},
    {"KeepProfile",
     [](Gallery& g) { g.request.settings.keepProfile = true; },
     {"medium/a.jpg", "medium/b.jpg", "medium/c.jpg", "small/a.jpg", "small/b.jpg", "small/c.jpg"},
     "   a.jpg: to remake: profile kept\r\n"},
    {"PhotoTouchedSameBytes",
     [](Gallery& g) { testing::SetModified(g.dir / "c.jpg", 2'000'000'000); },
     {},
     ""},
};

void PrintTo(const ChangeCase& change, std::ostream* out) { *out << change.name; }

class UpdateAfter : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(UpdateAfter, RemakesExactlyTheCopiesTheChangeShapes) {
  const ChangeCase& change = GetParam();
  Gallery gallery;
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  const auto first = gallery.Copies();
  change.change(gallery);

  // Without --update nothing is ever replaced.
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  EXPECT_EQ(Changed(first, gallery.Copies()), std::vector<std::string>{});

  const RunResult updated = gallery.Run(kUpdate);
  ASSERT_EQ(updated.end, RunEnd::kPageWritten) << updated.report;
  EXPECT_EQ(Changed(first, gallery.Copies()), change.remade);
  EXPECT_NE(updated.report.find(change.planLine), std::string::npos) << updated.report;
  EXPECT_EQ(updated.report.find("Manually (carefully!) delete"), std::string::npos);
  for (const std::string& copy : change.remade) {
    EXPECT_TRUE(imaging::LoadImage(gallery.dir / copy)) << copy;
  }

  // Once remade, the copies match again: the next update only looks.
  const auto second = gallery.Copies();
  const RunResult again = gallery.Run(kUpdate);
  EXPECT_EQ(Changed(second, gallery.Copies()), std::vector<std::string>{});
  EXPECT_NE(again.report.find("Plan: 0 new, 0 to remake, 3 unchanged, 0 orphaned\r\n"),
            std::string::npos)
      << again.report;
}

INSTANTIATE_TEST_SUITE_P(Update, UpdateAfter, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Update, RemadeCopiesHaveTheNewSize) {
  Gallery gallery;
  gallery.Run();
  gallery.request.settings.mediumWidth = 800;
  gallery.request.rotations.right.push_back(gallery.dir / "c.jpg");
  gallery.Run(kUpdate);
  EXPECT_EQ(SizeOf(gallery.dir / "medium/a.jpg", Undecodable::kFails), std::pair(800, 600));
  EXPECT_EQ(SizeOf(gallery.dir / "medium/b.jpg", Undecodable::kFails), std::pair(600, 800));
  EXPECT_EQ(SizeOf(gallery.dir / "medium/c.jpg", Undecodable::kFails), std::pair(600, 800));
  EXPECT_EQ(SizeOf(gallery.dir / "small/c.jpg", Undecodable::kFails), std::pair(75, 100));
}

// A copy the record does not know (made by hand, by an older version, or put over one of ours)
// is never replaced; --adopt takes it in only when its size fits the settings.
TEST(Update, KeepsCopiesItDidNotMakeAndAdoptsOnlyThoseThatFit) {
  Gallery gallery;
  fs::create_directory(gallery.dir / "medium");
  WritePhoto(gallery.dir / "medium/a.jpg", 500, 375);  // fits the settings
  WritePhoto(gallery.dir / "medium/b.jpg", 300, 400);  // does not
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  WritePhoto(gallery.dir / "small/c.jpg", 100, 75);  // put over one of ours: fits
  const auto handMade = gallery.Copies();

  gallery.request.settings.qualityStep = 6;
  RunResult updated = gallery.Run(kUpdate);
  auto changed = Changed(handMade, gallery.Copies());
  EXPECT_EQ(changed, (std::vector<std::string>{"medium/c.jpg", "small/a.jpg", "small/b.jpg"}));
  EXPECT_TRUE(
      SameBytes("Plan: 0 new, 3 to remake, 0 unchanged, 0 orphaned, 3 kept\r\n"
                "   a.jpg: to remake: quality 95 \u2192 96\r\n"
                "   medium/a.jpg: kept: not made by this gallery's record\r\n"
                "   b.jpg: to remake: quality 95 \u2192 96\r\n"
                "   medium/b.jpg: kept: not made by this gallery's record\r\n"
                "   c.jpg: to remake: quality 95 \u2192 96\r\n"
                "   small/c.jpg: kept: not made by this gallery's record\r\n",
                updated.report.substr(updated.report.find("Plan:"))));

  const auto beforeAdopt = gallery.Copies();
  updated = gallery.Run({.remakeChanged = true, .adopt = true});
  EXPECT_EQ(Changed(beforeAdopt, gallery.Copies()), std::vector<std::string>{});
  EXPECT_NE(updated.report.find("   medium/a.jpg: adopted\r\n"), std::string::npos);
  EXPECT_NE(updated.report.find("   small/c.jpg: adopted\r\n"), std::string::npos);
  EXPECT_NE(updated.report.find("   medium/b.jpg: kept: not made by this gallery's record; its "
                                "size, 300 x 400, does not fit the settings (375 x 500)\r\n"),
            std::string::npos)
      << updated.report;

  // Adopted copies are ours from now on: a change of setting remakes them.
  gallery.request.settings.qualityStep = 5;
  gallery.Run(kUpdate);
  EXPECT_EQ(Changed(beforeAdopt, gallery.Copies()),
            (std::vector<std::string>{"medium/a.jpg", "medium/c.jpg", "small/a.jpg", "small/b.jpg",
                                      "small/c.jpg"}));
}

TEST(Update, DryRunPrintsThePlanAndChangesNoByte) {
  Gallery gallery;
  // Never run before: not even the copy folders are made.
  RunResult planned = gallery.Run({.dryRun = true});
  EXPECT_EQ(planned.end, RunEnd::kPlanned);
  EXPECT_TRUE(SameBytes("Plan: 3 new, 0 to remake, 0 unchanged, 0 orphaned\r\n", planned.report));
  EXPECT_EQ(gallery.Files().size(), 3u);

  gallery.Run();
  fs::remove(gallery.dir / "c.jpg");
  fs::remove(gallery.dir / "small/b.jpg");
  gallery.request.settings.mediumWidth = 640;
  const auto before = gallery.Files();
  planned = gallery.Run({.remakeChanged = true, .prune = true, .dryRun = true});
  EXPECT_EQ(gallery.Files(), before);
  EXPECT_TRUE(
      SameBytes("Plan: 0 new, 2 to remake, 0 unchanged, 2 orphaned\r\n"
                "   a.jpg: to remake: medium width 500 \u2192 640\r\n"
                "   b.jpg: to remake: medium width 500 \u2192 640\r\n"
                "   medium/c.jpg: to remove: its photo is gone\r\n"
                "   small/c.jpg: to remove: its photo is gone\r\n",
                planned.report));
}

TEST(Update, PruneRemovesOnlyTheOrphansTheRecordSaysWeMade) {
  Gallery gallery;
  gallery.Run();
  WritePhoto(gallery.dir / "medium/gone.jpg", 500, 375);  // not ours, photo missing too
  fs::remove(gallery.dir / "a.jpg");
  fs::remove(gallery.dir / "b.jpg");
  WritePhoto(gallery.dir / "small/b.jpg", 75, 100);  // ours once, put over by hand since

  // Without --prune orphans stay.
  RunResult result = gallery.Run();
  EXPECT_TRUE(fs::exists(gallery.dir / "medium/a.jpg"));
  result = gallery.Run({.prune = true});
  ASSERT_EQ(result.end, RunEnd::kPageWritten);
  EXPECT_NE(result.report.find("   medium/a.jpg: removed: its photo is gone\r\n"),
            std::string::npos)
      << result.report;
  std::vector<std::string> left;
  for (const auto& [path, version] : gallery.Copies()) left.push_back(path);
  EXPECT_EQ(left, (std::vector<std::string>{"medium/c.jpg", "medium/gone.jpg", "small/b.jpg",
                                            "small/c.jpg"}));
}

// In a folder tree an album's copies are in its own folder: the plan names each where it is,
// the album's folder before the copy's.
TEST(Update, ThePlanOfAFolderTreeNamesEachCopyWhereItIs) {
  Gallery gallery;
  fs::create_directory(gallery.dir / "Misc");
  WritePhoto(gallery.dir / "Misc/Flow.jpg", 640, 480);
  WritePhoto(gallery.dir / "Misc/Kept.jpg", 480, 640);
  gallery.request.settings.recursive = true;
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  fs::remove(gallery.dir / "Misc/Flow.jpg");
  WritePhoto(gallery.dir / "Misc/small/Kept.jpg", 75, 100);  // put over ours by hand

  const RunResult planned = gallery.Run({.remakeChanged = true, .prune = true, .dryRun = true});
  EXPECT_TRUE(
      SameBytes("Plan: 0 new, 0 to remake, 4 unchanged, 2 orphaned, 1 kept\r\n"
                "   Misc/small/Kept.jpg: kept: not made by this gallery's record\r\n"
                "   Misc/medium/Flow.jpg: to remove: its photo is gone\r\n"
                "   Misc/small/Flow.jpg: to remove: its photo is gone\r\n",
                planned.report));
  const RunResult pruned = gallery.Run({.prune = true});
  EXPECT_NE(pruned.report.find("   Misc/medium/Flow.jpg: removed: its photo is gone\r\n"),
            std::string::npos)
      << pruned.report;
  EXPECT_FALSE(fs::exists(gallery.dir / "Misc/medium/Flow.jpg"));
  EXPECT_TRUE(fs::exists(gallery.dir / "Misc/small/Kept.jpg"));
}

// A gallery copied, restored or moved to another folder keeps its files' bytes and sizes, not
// their times: the record still knows its copies by their bytes, and takes their new times. A
// copy that somebody else put there, even one of the same size, stays theirs.
TEST(Update, AGalleryCopiedElsewhereStillKnowsItsCopies) {
  Gallery gallery;
  ASSERT_EQ(gallery.Run().end, RunEnd::kPageWritten);
  TempDir elsewhere;
  const std::string moved = elsewhere / "copied";  // made by the copy, as cp -r makes it
  fs::copy(testing::NativePath(gallery.dir.path()), testing::NativePath(moved),
           fs::copy_options::recursive);
  std::int64_t seconds = 1'900'000'000;
  for (const auto& entry : fs::recursive_directory_iterator(testing::NativePath(moved))) {
    if (entry.is_regular_file()) testing::SetModified(testing::Utf8Path(entry.path()), ++seconds);
  }
  std::string otherBytes = ReadFile(moved + "/medium/b.jpg");
  otherBytes[otherBytes.size() / 2] ^= 0x10;
  WriteFile(moved + "/medium/b.jpg", otherBytes);
  gallery.request.settings.sourceDirectory = moved;

  const RunResult planned = gallery.Run({.remakeChanged = true, .prune = true, .dryRun = true});
  EXPECT_TRUE(
      SameBytes("Plan: 0 new, 0 to remake, 3 unchanged, 0 orphaned, 1 kept\r\n"
                "   medium/b.jpg: kept: not made by this gallery's record\r\n",
                planned.report));

  fs::remove(moved + "/c.jpg");
  const RunResult pruned = gallery.Run({.remakeChanged = true, .prune = true});
  ASSERT_EQ(pruned.end, RunEnd::kPageWritten) << pruned.report;
  EXPECT_EQ(pruned.processed, 0) << pruned.report;
  EXPECT_FALSE(fs::exists(moved + "/medium/c.jpg"));
  EXPECT_FALSE(fs::exists(moved + "/small/c.jpg"));
  EXPECT_EQ(ReadFile(moved + "/medium/b.jpg"), otherBytes);
  // The record took the copies' new times, so that the next run knows them by their stamps.
  const LoadedRecord record = ReadCopyRecord(moved);
  for (const char* name : {"a.jpg", "b.jpg"}) {
    for (const CopyKind kind : kCopyKinds) {
      const auto stamp = StampOf(CopyPath(moved, kind, name));
      ASSERT_TRUE(stamp);
      EXPECT_EQ(record.record.Find(kind, name, *stamp) != nullptr,
                kind != CopyKind::kMedium || name != std::string("b.jpg"))
          << CopyName(kind, name);
    }
  }
}

// The filter decides which photos are in the page, not which copies are ours: copies of photos
// the filter leaves out stay in the record and on disk.
TEST(Update, CopiesOfPhotosOutsideTheFilterStayKnown) {
  Gallery gallery;
  gallery.Run();
  gallery.request.settings.fileFilter = "a.*";
  gallery.Run({.remakeChanged = true, .prune = true});
  gallery.request.settings.fileFilter = "*.jpg";
  gallery.request.settings.mediumWidth = 600;
  const auto before = gallery.Copies();
  gallery.Run(kUpdate);
  EXPECT_EQ(Changed(before, gallery.Copies()),
            (std::vector<std::string>{"medium/a.jpg", "medium/b.jpg", "medium/c.jpg"}));
}

struct DamageCase {
  const char* name;
  std::function<std::string(const std::string&)> damage;  // the record's text, damaged
  const char* problem;
};

std::string Lines(const std::string& text, std::size_t from, std::size_t count) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < from; ++i) start = text.find('\n', start) + 1;
  std::size_t end = start;
  for (std::size_t i = 0; i < count && end < text.size(); ++i) end = text.find('\n', end) + 1;
  return text.substr(start, end - start);
}

const DamageCase kDamage[] = {
    {"ByteFlipped",
     [](const std::string& text) {
       std::string damaged = text;
       damaged[text.find("\nmedium\tb.jpg") + 20] ^= 1;
       return damaged;
     },
     "the record of copies is damaged (line 4)"},
    {"CutShort", [](const std::string& text) { return Lines(text, 0, 5); },
     "the record of copies is cut short (4 of 6 entries)"},
    {"NotOurs", [](const std::string&) { return std::string("name\tsize\nphoto.jpg\t12\n"); },
     "the record of copies is not one of ours"},
    {"Empty", [](const std::string&) { return std::string(); }, "the record of copies is empty"},
    // A line longer than any we write is not read whole: it would let the file decide how
    // much memory the run takes.
    {"LineTooLong",
     [](const std::string& text) {
       return Lines(text, 0, 3) + "medium\t" + std::string(20'000, 'x') + "\n" + Lines(text, 3, 4);
     },
     "the record of copies is damaged (line 4 is too long)"},
};

void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.name; }

class DamagedRecord : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecord, IsSetAsideWithAClearMessageAndNoCopyIsLost) {
  Gallery gallery;
  gallery.Run();
  const std::string record = gallery.dir / std::string(kCopyRecordName);
  const std::string damaged = GetParam().damage(ReadFile(record));
  WriteFile(record, damaged);
  const auto before = gallery.Copies();

  gallery.request.settings.mediumWidth = 700;
  const RunResult result = gallery.Run(kUpdate);
  ASSERT_EQ(result.end, RunEnd::kPageWritten);
  EXPECT_EQ(Changed(before, gallery.Copies()), std::vector<std::string>{});
  EXPECT_EQ(gallery.Copies().size(), before.size());
  const std::string line = "Record of copies:\r\n   " + record + ": " + GetParam().problem +
                           "; set aside as .lumetry-copies-set-aside.tsv, every copy kept\r\n";
  EXPECT_NE(result.report.find(line), std::string::npos) << result.report;
  EXPECT_EQ(ReadFile(gallery.dir / std::string(kSetAsideRecordName)), damaged);

  // The untrusted record's copies are somebody else's now; --adopt takes back those that fit.
  gallery.request.settings.mediumWidth = 500;
  const RunResult adopted = gallery.Run({.remakeChanged = true, .adopt = true});
  EXPECT_NE(adopted.report.find("6 adopted"), std::string::npos) << adopted.report;
  EXPECT_EQ(Changed(before, gallery.Copies()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Update, DamagedRecord, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// A run killed while appending leaves a last line without its line end: that line alone is
// dropped, quietly, and the copy it was about is one the record does not know.
TEST(Update, ALastLineCutByAKillIsSkippedQuietly) {
  Gallery gallery;
  gallery.Run();
  const std::string record = gallery.dir / std::string(kCopyRecordName);
  const std::string text = ReadFile(record);
  WriteFile(record, text + "medium\tz.jpg\t12\t3");
  gallery.request.settings.mediumWidth = 600;
  const RunResult result = gallery.Run(kUpdate);
  EXPECT_EQ(result.report.find("Record of copies:"), std::string::npos) << result.report;
  EXPECT_NE(result.report.find("3 to remake"), std::string::npos) << result.report;
  EXPECT_EQ(ReadFile(record).find("z.jpg"), std::string::npos);
}

TEST(CopyRecord, NamesWithAnyByteComeBackAsWritten) {
  TempDir dir;
  std::vector<CopyEntry> entries;
  for (const char* name :
       {"tab\there.jpg", "line\nend.jpg", "cr\r.jpg", "100%25.jpg", "caf\xC3\xA9 \x1B[2J.jpg"}) {
    CopyEntry entry;
    entry.kind = CopyKind::kSmall;
    entry.name = name;
    entry.photo = {1234, 5678};
    entry.photoHash = "00112233445566778899aabbccddeeff";
    entry.shape = {100, 95, Turn::kRight};
    entry.maker = "maker\twith tab";
    entry.copy = {42, 43};
    entry.copyHash = "ffeeddccbbaa99887766554433221100";
    entries.push_back(entry);
  }
  ASSERT_TRUE(WriteCopyRecord(dir.path(), RecordText(entries)));
  const LoadedRecord loaded = ReadCopyRecord(dir.path());
  ASSERT_FALSE(loaded.problem) << loaded.problem->Message();
  for (const CopyEntry& entry : entries) {
    const CopyEntry* found = loaded.record.Find(CopyKind::kSmall, entry.name, {42, 43});
    ASSERT_TRUE(found) << entry.name;
    EXPECT_EQ(found->shape, entry.shape);
    EXPECT_EQ(found->maker, entry.maker);
    EXPECT_EQ(found->copyHash, entry.copyHash);
    EXPECT_FALSE(loaded.record.Find(CopyKind::kMedium, entry.name, {42, 43}));
    EXPECT_FALSE(loaded.record.Find(CopyKind::kSmall, entry.name, {42, 44}));
  }
}

// A record just as a rewrite of its entries writes it is known as such from its entries alone,
// so that a run which would write it again as it is does not build its text; any other record,
// though read the same, is not, and every field of an entry tells entries apart.
TEST(CopyRecord, ARecordAsWrittenIsKnownByItsEntries) {
  std::vector<CopyEntry> entries;
  for (const char* name : {"100%25.jpg", "a.jpg", "tab\there.jpg"}) {
    for (const CopyKind kind : kCopyKinds) {
      CopyEntry entry;
      entry.kind = kind;
      entry.name = name;
      entry.photo = {1234, -5678};
      entry.photoHash = "00112233445566778899aabbccddeeff";
      entry.shape = {kind.small ? 100 : 500, 95, Turn::kLeft};
      entry.maker = "maker\twith tab";
      entry.copy = {42, 43};
      entry.copyHash = "ffeeddccbbaa99887766554433221100";
      entry.pixelWidth = kind.small ? 0 : 500;
      entry.pixelHeight = kind.small ? 0 : 375;
      entries.push_back(entry);
    }
  }
  const std::string text = RecordText(entries);
  const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  const std::vector<CopyEntry> reversed(entries.rbegin(), entries.rend());
  const std::string older =
      "lumetry-copies\t1\t2\t50b0ce5b\n"
      "medium\ta.jpg\t1234\t5678\t00112233445566778899aabbccddeeff\t500\t95\tnone\t1\tmaker"
      "\t42\t43\tsrgb\te4d85545\n"
      "small\ta.jpg\t1234\t5678\t00112233445566778899aabbccddeeff\t100\t95\tleft\t1\tmaker"
      "\t7\t8\tprofile\t55dcbca7\n";
  for (const auto& [what, file, known] :
       {std::tuple("as written", text, true),
        std::tuple("a line appended again", text + last, false),
        std::tuple("a line cut short at the end", text + "medium\tz.jpg\t12\t3", false),
        std::tuple("out of order", RecordText(reversed), false),
        std::tuple("of an earlier version", older, false)}) {
    TempDir dir;
    WriteFile(dir / std::string(kCopyRecordName), file);
    const LoadedRecord loaded = ReadCopyRecord(dir.path());
    ASSERT_FALSE(loaded.problem) << what << ": " << loaded.problem->Message();
    EXPECT_EQ(loaded.textHash, RecordHash(file)) << what;
    EXPECT_EQ(loaded.entriesDigest, known ? EntriesDigest(entries) : "") << what;
  }

  const std::string digest = EntriesDigest(entries);
  const std::vector<std::function<void(CopyEntry&)>> changes = {
      [](CopyEntry& e) { e.kind.density = 2; },
      [](CopyEntry& e) { e.kind.format = CopyFormat::kWebp; },
      [](CopyEntry& e) { e.name = "b.jpg"; },
      [](CopyEntry& e) { e.photo.size += 1; },
      [](CopyEntry& e) { e.photo.mtimeNs += 1; },
      [](CopyEntry& e) { e.photoHash.back() = '0'; },
      [](CopyEntry& e) { e.shape.width += 1; },
      [](CopyEntry& e) { e.shape.quality += 1; },
      [](CopyEntry& e) { e.shape.turn = Turn::kRight; },
      [](CopyEntry& e) { e.shape.keptProfile = true; },
      [](CopyEntry& e) { e.orientation = 6; },
      [](CopyEntry& e) { e.maker = "other"; },
      [](CopyEntry& e) { e.copy.size += 1; },
      [](CopyEntry& e) { e.copy.mtimeNs += 1; },
      [](CopyEntry& e) { e.copyHash.clear(); },
      [](CopyEntry& e) { e.placed = false; },
      [](CopyEntry& e) { e.pixelWidth += 1; },
      [](CopyEntry& e) { e.pixelHeight += 1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    std::vector<CopyEntry> changed = entries;
    changes[i](changed[1]);
    EXPECT_NE(EntriesDigest(changed), digest) << "change " << i;
  }
  const std::vector<CopyEntry> fewer(entries.begin(), entries.end() - 1);
  EXPECT_NE(EntriesDigest(fewer), digest);
}

// A record of the version before, whose lines say nothing of the copies' hashes, is still read:
// its copies are known by their stamps, as they were.
TEST(CopyRecord, ARecordOfTheVersionBeforeIsStillRead) {
  TempDir dir;
  WriteFile(dir / std::string(kCopyRecordName),
            "lumetry-copies\t1\t2\t50b0ce5b\n"
            "medium\ta.jpg\t1234\t5678\t00112233445566778899aabbccddeeff\t500\t95\tnone\t1\tmaker"
            "\t42\t43\tsrgb\te4d85545\n"
            "small\ta.jpg\t1234\t5678\t00112233445566778899aabbccddeeff\t100\t95\tleft\t1\tmaker"
            "\t7\t8\tprofile\t55dcbca7\n");
  const LoadedRecord loaded = ReadCopyRecord(dir.path());
  ASSERT_FALSE(loaded.problem) << loaded.problem->Message();
  const CopyEntry* medium = loaded.record.Find(CopyKind::kMedium, "a.jpg", {42, 43});
  const CopyEntry* small = loaded.record.Find(CopyKind::kSmall, "a.jpg", {7, 8});
  ASSERT_TRUE(medium && small);
  EXPECT_EQ(medium->shape, (CopyShape{500, 95, Turn::kNone, false}));
  EXPECT_EQ(small->shape, (CopyShape{100, 95, Turn::kLeft, true}));
  EXPECT_EQ(medium->photo, (FileStamp{1234, 5678}));
  EXPECT_TRUE(medium->placed);
  EXPECT_EQ(medium->copyHash, "");
}

// The record is read in pieces of whatever size the system hands over: lines cut anywhere
// between two pieces come back whole.
TEST(CopyRecord, ReadPieceByPieceGivesWhatTheWholeFileGives) {
  Gallery gallery;
  gallery.Run();
  const std::string text = ReadFile(gallery.dir / std::string(kCopyRecordName));
  const LoadedRecord whole = ReadCopyRecord(gallery.dir.path());
  ASSERT_FALSE(whole.problem);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
    RecordReader reader("record");
    for (std::size_t at = 0; at < text.size(); at += piece) {
      ASSERT_TRUE(reader.Feed(std::string_view(text).substr(at, piece)));
    }
    const LoadedRecord loaded = reader.Finish();
    ASSERT_FALSE(loaded.problem) << loaded.problem->Message();
    EXPECT_EQ(loaded.textHash, whole.textHash);
    EXPECT_EQ(loaded.textHash, RecordHash(text));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
      for (const CopyKind kind : kCopyKinds) {
        const auto stamp = StampOf(CopyPath(gallery.dir.path(), kind, name));
        ASSERT_TRUE(stamp);
        EXPECT_TRUE(loaded.record.Find(kind, name, *stamp)) << name << " " << piece;
      }
    }
  }
}

// The record sits in a folder others may write to: a line that names a file outside the gallery
// folder, however well formed, makes the record untrusted rather than steering a removal.
TEST(CopyRecord, ANameOutsideTheGalleryFolderIsNotTrusted) {
  using namespace std::string_literals;
  std::vector<std::string> names = {"../outside.jpg"s, "sub/a.jpg"s, ".."s, "a\0b.jpg"s,
                                    "/etc/passwd"s};
  // Every separator the system takes: on Windows "..\\outside.jpg" leads out as well.
  for (const char separator : kSeparators) names.push_back(".."s + separator + "outside.jpg");
  for (const std::string& name : names) {
    TempDir dir;
    CopyEntry entry;
    entry.name = name;
    ASSERT_TRUE(WriteCopyRecord(dir.path(), RecordText({entry})));
    const LoadedRecord loaded = ReadCopyRecord(dir.path());
    ASSERT_TRUE(loaded.problem) << name;
    EXPECT_EQ(loaded.problem->cause, "the record of copies is damaged (line 2)");
    EXPECT_TRUE(loaded.record.empty());
  }
}

}  // namespace
}  // namespace lumetry
