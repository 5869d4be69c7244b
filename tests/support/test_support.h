// Helpers shared by the tests: temporary folders, whole-file reads and byte-exact comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/corner_photo.h"

namespace lumetry::testing {

// A UTF-8 path as std::filesystem takes it on every system (Windows would read a std::string in
// its ANSI code page), and back.
std::filesystem::path NativePath(const std::string& path);
std::string Utf8Path(const std::filesystem::path& path);

#ifdef _WIN32
// `words` as one command line that CommandLineToArgvW, and so the program started with it, reads
// back word for word: the command, then its arguments, each of any content.
std::wstring CommandLine(const std::vector<std::string>& words);
#endif

// When the file at `path` (a link itself, not what it leads to) was last written, in nanoseconds
// since 1970; 0 when nothing is there.
std::int64_t ModifiedNs(const std::string& path);
// Sets when the file at `path` was last written (and read) to `seconds` since 1970.
void SetModified(const std::string& path, std::int64_t seconds);

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
#ifdef _WIN32
// A std::filesystem::path is no std::string on Windows; the tests name files by either.
inline std::string ReadFile(const std::filesystem::path& path) { return ReadFile(Utf8Path(path)); }
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  WriteFile(Utf8Path(path), bytes);
}
#endif

// Path of a small committed test image under tests/data, e.g. TestData("formats/png/basn0g01.png");
// "photos/NAME" names TestPhoto(NAME), so that tables of cases can mix both.
std::string TestData(std::string_view relative);

// Path of a real photograph gathered by tests/photos.sh, e.g. TestPhoto("Dune.jpg").
std::string TestPhoto(std::string_view name);

// One line of tests/data/MANIFEST.tsv.
struct ManifestRow {
  std::string path;  // relative to the test-data folder, e.g. "formats/png/basn0g01.png"
  std::string format;
  int width = 0;  // as stored, 0 where the manifest gives none
  int height = 0;
};

inline void PrintTo(const ManifestRow& row, std::ostream* out) { *out << row.path; }

// The manifest's rows whose path starts with `folder` ("formats/", "broken/").
std::vector<ManifestRow> ReadManifest(std::string_view folder);

// A test name made of the row's path, for parameterised tests over the manifest.
std::string ManifestRowName(const ::testing::TestParamInfo<ManifestRow>& info);

// Folders of formats that no linked library decodes; their files are refused as unknown.
bool UnsupportedFormat(const ManifestRow& row);

// The sorted names in `directory`.
std::vector<std::string> SortedEntries(const std::string& directory);

// Our temporary files left in a gallery folder or its medium/ and small/ folders, by path.
std::vector<std::string> Temporaries(const std::string& gallery);

// lumetry-cli's exit status and what it printed.
struct CliRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs lumetry-cli with `args`, behind `prefix` (e.g. a command that drops privileges) when given.
CliRun RunCli(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {});

// Starts lumetry-cli with `args` in the background, its output thrown away; returns its pid.
int StartCli(const std::vector<std::string>& args);
// Waits for a process started by StartCli; returns the raw wait status.
int WaitFor(int pid);

// Passes when the two byte strings are equal; otherwise names the first differing offset and
// shows a few escaped bytes on each side, so that a stray CR or a missing LF is visible.
::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual);

// Compares against tests/golden/<name>; with LUMETRY_UPDATE_GOLDEN=1 in the environment the
// golden file is written instead.
::testing::AssertionResult MatchesGolden(const std::string& name, std::string_view actual);

}  // namespace lumetry::testing
