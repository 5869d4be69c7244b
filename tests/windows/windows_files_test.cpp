// What Windows does otherwise: its error codes reach the user as the same messages, names in any
// script, names Windows keeps for devices, paths past its old length limit, and '\'.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "base/win32.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The steps of writing a file at which a case can make the system fail; a case names exactly one.
enum class Call { kCreate, kWrite, kFlush, kLink, kRenameNoReplace, kRename };

// One row of the table: the call that fails, the Windows code it fails with, and the text that
// must come out at the end.
struct WindowsFault {
  const char* name;
  Call call;
  DWORD code;    // what GetLastError() says
  bool replace;  // through ReplaceFile rather than WriteNewFile
  // Either "what: cause" from the error, "written by" and the call that named the file, or
  // "already there".
  const char* outcome;
};

// The replaced calls are lambdas that capture nothing, so they find the current case here. It is
// null outside a case, and then each of them goes through to the real call.
const WindowsFault* fault = nullptr;

// Fails like the system call would: the error code set, errno from it.
bool Fails(Call call) {
  // The chosen call fails every time while the fault is set, so a second try of the same call
  // cannot succeed.
  if (fault == nullptr || fault->call != call) return false;
  SetLastError(fault->code);
  errno = sys::ErrnoFromSystemError(fault->code);
  return true;
}

const FileSystemCalls& Real() { return RealSystemCalls(); }

// The call that last gave a file its name. It is set only on success, which shows which way round
// a failure the writer took.
std::string namedBy;

FileSystemCalls FaultyCalls() {
  // Starts as a copy of the real calls, so those not replaced below work as usual.
  FileSystemCalls calls = Real();
  calls.mkostemp = [](char* pattern, int flags) {
    return Fails(Call::kCreate) ? -1 : Real().mkostemp(pattern, flags);
  };
  calls.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
    return Fails(Call::kWrite) ? -1 : Real().write(fd, data, size);
  };
  calls.fdatasync = [](int fd) { return Fails(Call::kFlush) ? -1 : Real().fdatasync(fd); };
  calls.link = [](const char* from, const char* to) {
    if (Fails(Call::kLink)) return -1;
    const int result = Real().link(from, to);
    if (result == 0) namedBy = "link";
    return result;
  };
  calls.renameNoReplace = [](const char* from, const char* to) {
    if (Fails(Call::kRenameNoReplace)) return -1;
    const int result = Real().renameNoReplace(from, to);
    if (result == 0) namedBy = "renameNoReplace";
    return result;
  };
  calls.rename = [](const char* from, const char* to) {
    if (Fails(Call::kRename)) return -1;
    const int result = Real().rename(from, to);
    if (result == 0) namedBy = "rename";
    return result;
  };
  return calls;
}

// The same failing call can have different outcomes: a link that is denied is an error, one that
// is not supported leads on to renameNoReplace, and one that finds the name taken reports "already
// there". The first field also becomes part of the test's name, so it has to be unique and made of
// letters and digits.
const WindowsFault kFaults[] = {
    {"DiskFull", Call::kWrite, ERROR_DISK_FULL, false, "cannot write: No space left on device"},
    {"HandleDiskFull", Call::kWrite, ERROR_HANDLE_DISK_FULL, false,
     "cannot write: No space left on device"},
    {"CreateDenied", Call::kCreate, ERROR_ACCESS_DENIED, false, "cannot write: Permission denied"},
    {"FlushWriteProtected", Call::kFlush, ERROR_WRITE_PROTECT, false,
     "cannot flush the file to the disk: Read-only file system"},
    {"LinkDenied", Call::kLink, ERROR_ACCESS_DENIED, false,
     "cannot give the file its name: Permission denied"},
    // FAT and some shares take no hard link: the name is claimed by a rename that never replaces.
    {"NoHardLinks", Call::kLink, ERROR_NOT_SUPPORTED, false, "written by renameNoReplace"},
    {"TheirFileAppeared", Call::kLink, ERROR_ALREADY_EXISTS, false, "already there"},
    {"ReplaceInUse", Call::kRename, ERROR_SHARING_VIOLATION, true,
     "cannot give the file its name: Device or resource busy"},
    {"ReplaceDiskFull", Call::kWrite, ERROR_DISK_FULL, true,
     "cannot write: No space left on device"},
};

class WindowsErrors : public ::testing::TestWithParam<WindowsFault> {};

TEST_P(WindowsErrors, ReachTheUserAsTheSameMessagesAndLeaveNothingBehind) {
  const WindowsFault& c = GetParam();
  TempDir dir;
  const std::string path = dir / "medium.jpg";
  // Only the replacing cases start with a file, whose old content must survive a failure.
  if (c.replace) WriteFile(path, "old");
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  std::string outcome;
  {
    // Set just before the calls are replaced and cleared at the end of the block. Checks inside
    // the block have to be EXPECT: an ASSERT would return early and leave the fault set for later
    // tests.
    fault = &c;
    namedBy.clear();
    ScopedSystemCalls scoped(FaultyCalls());
    if (c.replace) {
      const Status status = ReplaceFile(path, "new");
      outcome =
          status ? "written by " + namedBy : status.error().what + ": " + status.error().cause;
      if (!status) {
        EXPECT_EQ(status.error().path, path);
      }
    } else {
      const auto written = WriteNewFile(path, bytes);
      if (!written) {
        outcome = written.error().what + ": " + written.error().cause;
        EXPECT_EQ(written.error().path, path);
      } else {
        outcome = *written == WriteOutcome::kWritten ? "written by " + namedBy : "already there";
      }
    }
    fault = nullptr;
  }
  EXPECT_EQ(outcome, c.outcome);
  // "already there" counts as not written. The fault only claims that another file exists, so for
  // that case the folder must still be empty.
  const bool written = outcome.starts_with("written");
  if (c.replace) {
    EXPECT_EQ(ReadFile(path), written ? "new" : "old");
  } else if (written) {
    EXPECT_EQ(ReadFile(path), "new");
  } else {
    EXPECT_FALSE(PathExists(path));
  }
  // The whole listing is compared, so a temporary file left behind fails the case even when the
  // outcome text is right.
  EXPECT_EQ(
      testing::SortedEntries(dir.path()),
      (written || c.replace ? std::vector<std::string>{"medium.jpg"} : std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsErrors, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsNames, AnyScriptRoundTripsThroughEveryCall) {
  TempDir dir;
  // The name has UTF-8 sequences of two, three and four bytes; the four-byte one takes two wide
  // characters in UTF-16.
  const std::string folder = dir / "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x85";
  ASSERT_TRUE(MakeFolders(folder + "/medium"));
  const std::string photo = folder + "/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x85.jpg";
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  ASSERT_EQ(*WriteNewFile(photo, bytes), WriteOutcome::kWritten);
  // The system holds the name in wide characters, as other programs see it.
  EXPECT_NE(GetFileAttributesW(sys::WidePath(photo).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadRegularFile(photo, 100, "photo")->size(), 3u);
  OpenFolder open;
  ASSERT_EQ(open.Open(folder, false), 0);
  std::vector<FolderEntry> entries;
  ASSERT_EQ(open.List(&entries), 0);
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  // The listing comes in no promised order. Comparing it whole also shows that no temporary file
  // is left beside the photo.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x85.jpg", "medium"}));
  // Windows does not turn '/' into a backslash in paths that begin with \\?\, so the conversion
  // must leave none.
  EXPECT_EQ(sys::Utf8FromWide(sys::WidePath(photo)).find('/'), std::string::npos);
}

TEST(WindowsNames, DeviceNamesAndTrailingDotsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    const char* reason;  // empty: taken
  };
  // What counts is the part before the first dot, without blanks at its end and in any case of
  // letters: "Nul .tar.gz" is refused for "Nul". The whole part must match, so CONSOLE, com10 and
  // lpt without a digit are taken. Windows itself would drop a final dot or blank and so use
  // another name, and it reads "a:b.jpg" as a stream of the file "a".
  const Case cases[] = {
      {"CON", "Windows keeps the name CON for a device"},
      {"con.jpg", "Windows keeps the name con for a device"},
      {"Nul .tar.gz", "Windows keeps the name Nul for a device"},
      {"COM1.jpg", "Windows keeps the name COM1 for a device"},
      {"lpt9.JPG", "Windows keeps the name lpt9 for a device"},
      {"a.jpg.", "Windows takes no file name that ends in a dot or a blank"},
      {"a.jpg ", "Windows takes no file name that ends in a dot or a blank"},
      {"a:b.jpg", "Windows takes no file name with control characters or any of < > : \" | ? *"},
      {"CONSOLE.jpg", ""},
      {"com10.jpg", ""},
      {"lpt.jpg", ""},
      {".lumetry-copies.tsv", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sys::RefusedName(c.name), c.reason);
    const std::string path = dir / c.name;
    // Writing and reading must agree: a refused name gives the same reason both ways, and a name
    // that is taken can be read back.
    const auto written = WriteNewFile(path, std::vector<std::uint8_t>{1});
    const auto read = ReadRegularFile(path, 100, "photo");
    if (*c.reason == '\0') {
      EXPECT_TRUE(written);
      EXPECT_TRUE(read);
    } else {
      // An ASSERT, because error() is read next and there is one only after a failure.
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().cause, c.reason);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().what + ": " + read.error().cause,
                std::string("cannot read: ") + c.reason);
    }
  }
}

TEST(WindowsPaths, PastTheOldLengthLimitAndWithBackslashes) {
  TempDir dir;
  // Grows by 40 characters a step until it has at least 400, well past MAX_PATH (260), while each
  // name stays at 39, below the limit of 255 that still holds for a single name.
  std::string folder = dir.path();
  while (folder.size() < 400) folder += "/a folder of forty characters, or nearly";
  ASSERT_TRUE(MakeFolders(folder));
  const std::string path = folder + "/photo.jpg";
  ASSERT_GT(path.size(), static_cast<std::size_t>(MAX_PATH));
  ASSERT_EQ(*WriteNewFile(path, std::vector<std::uint8_t>{7}), WriteOutcome::kWritten);
  EXPECT_EQ(ReadRegularFile(path, 10, "photo")->size(), 1u);
  ASSERT_TRUE(ReplaceFile(path, "longer"));
  // The file held 1 byte before, so a size of 6 shows that the replacement took place.
  EXPECT_EQ(StampOf(path)->size, 6);

  // In the path itself these are two backslashes before and two after "sub"; the file is then
  // looked up with single slashes to show that both lead to the same place.
  std::string backslashed = dir.path() + "\\\\sub\\\\";
  ASSERT_TRUE(MakeFolders(backslashed));
  ASSERT_EQ(*WriteNewFile(backslashed + "x.jpg", std::vector<std::uint8_t>{1, 2}),
            WriteOutcome::kWritten);
  EXPECT_EQ(StampOf(dir / "sub/x.jpg")->size, 2);
  // Runs of two, three and one backslashes each become a single '/'.
  EXPECT_EQ(CollapseSeparatorRuns("C:\\\\photos\\\\\\lake\\"), "C:/photos/lake/");
  // The two separators at the very start stay, because they mark a network share; the later pair
  // is collapsed.
  EXPECT_EQ(CollapseSeparatorRuns("\\\\server\\share\\\\photos"), "//server/share/photos");
  EXPECT_TRUE(IsAbsolutePath("C:\\photos"));
  EXPECT_TRUE(IsAbsolutePath("c:/photos"));
  // Without a separator after the colon the path is relative to the current folder of drive C.
  EXPECT_FALSE(IsAbsolutePath("C:photos"));
}

// The old limit is on the path the system makes: a short relative path inside a deep current
// folder is past it as well, as a gallery given relative to where the user stands can be.
TEST(WindowsPaths, RelativeToADeepCurrentFolder) {
  TempDir dir;
  // Starting below 180, this ends between 180 and 219, short enough to be made the current folder.
  // The relative photo path is 134 characters long, so neither passes 260 alone but together they
  // come to at least 315.
  std::string deep = dir.path();
  while (deep.size() < 180) deep += "/a folder of forty characters, or nearly";
  ASSERT_TRUE(MakeFolders(deep));
  std::string relative = "Lake";
  while (relative.size() < 120) relative += "/a folder of forty characters, or nearly";
  const std::string photo = relative + "/photo.jpg";
  std::wstring saved(MAX_PATH, L'\0');
  // The call returns the length without the ending NUL, and the string is cut to it.
  saved.resize(GetCurrentDirectoryW(MAX_PATH, saved.data()));
  ASSERT_TRUE(SetCurrentDirectoryW(sys::WidePath(deep).c_str()));
  // Converted while the deep folder is current, since the result depends on it.
  const std::wstring wide = sys::WidePath(photo);
  const bool made = static_cast<bool>(MakeFolders(relative));
  const auto written = WriteNewFile(photo, std::vector<std::uint8_t>{7});
  // Goes back before any result is checked: a failed ASSERT would otherwise leave the process in
  // the deep folder, and Windows does not remove a folder that is some process's current one.
  SetCurrentDirectoryW(saved.c_str());
  EXPECT_TRUE(wide.starts_with(L"\\\\?\\")) << sys::Utf8FromWide(wide);
  ASSERT_TRUE(made);
  ASSERT_TRUE(written);
  // Read by its full path, which shows that the file landed inside the deep folder.
  EXPECT_EQ(ReadRegularFile(deep + "/" + photo, 10, "photo")->size(), 1u);
  // A short path stays as written.
  EXPECT_EQ(sys::WidePath("Lake/photo.jpg"), L"Lake\\photo.jpg");
}

}  // namespace
}  // namespace lumetry

#endif  // _WIN32
