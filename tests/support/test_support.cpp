/*
 * Gives tests what they need around the code under test: throwaway folders, files as strings,
 * paths to test pictures, runs of the command-line program, and comparisons that explain a
 * mismatch. RunCli and StartCli both start the program through Spawn; RunCli waits and collects
 * the output, while StartCli leaves the waiting to a later WaitFor. MatchesGolden reads the stored
 * file and lets SameBytes report the difference.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/files.h"

// POSIX has the program declare this itself; Spawn passes it on so that the child gets the same
// environment.
extern char** environ;

namespace lumetry::testing {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, and path_ is taken only
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "lumetry-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are dropped because an exception leaving a destructor would end the test program.
  std::error_code ignored;
  // Tests make folders read-only on purpose; give the owner write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A folder is visited before the iterator steps into it, so access is restored in time for its
    // contents to be listed.
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // The walk covers only what lies inside path_, so the folder itself is handled here.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestData(std::string_view relative) {
  constexpr std::string_view kPhotos = "photos/";
  // "photos/Dune.jpg" becomes TestPhoto("Dune.jpg").
  if (relative.starts_with(kPhotos)) return TestPhoto(relative.substr(kPhotos.size()));
  return std::string(LUMETRY_TESTDATA) + "/" + std::string(relative);
}

std::vector<std::string> SortedEntries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so tests could not compare the list without sorting.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Temporaries(const std::string& gallery) {
  std::vector<std::string> found;
  for (const char* sub : {"", "/medium", "/small"}) {
    std::error_code ignored;
    // With the error code passed in, a folder that does not exist simply yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(gallery + sub, ignored)) {
      if (IsTemporaryName(entry.path().filename().string())) found.push_back(entry.path());
    }
  }
  return found;
}

std::string TestPhoto(std::string_view name) {
  return std::string(LUMETRY_TEST_PHOTOS) + "/" + std::string(name);
}

namespace {

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // escaped as control characters. UTF-8 text therefore passes unchanged, while byte 0x1B
        // comes out as \x1B.
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}
}  // namespace

namespace {

// Starts words[0] (looked up on PATH) with its output to the two files, and no shell in
// between: arguments of any content or length pass as they are. Returns the pid, or -1.
pid_t Spawn(std::vector<std::string> words, const char* out, const char* err) {
  // argv points into the strings of `words`, which is taken by value so that they are writable and
  // outlive the spawn call.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With empty input, a program that reads stdin sees its end at once instead of hanging the test.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // posix_spawnp returns an error number and may leave pid unspecified on failure, so -1 is set
  // here.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

CliRun RunCli(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
  // Removed when this function returns, by which time both outputs have been read into `run`.
  TempDir outputs;
  std::vector<std::string> words = prefix;
  words.push_back(LUMETRY_CLI);
  words.insert(words.end(), args.begin(), args.end());
  CliRun run;
  const pid_t pid = Spawn(words, (outputs / "out").c_str(), (outputs / "err").c_str());
  if (pid > 0) {
    // Waiting comes before reading, so that the program has finished writing its files.
    const int status = WaitFor(pid);
    // A program ended by a signal has no exit status and is reported as -1, like one that never
    // started.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.out = ReadFile(outputs / "out");
  run.err = ReadFile(outputs / "err");
  return run;
}

std::vector<ManifestRow> ReadManifest(std::string_view folder) {
  std::ifstream in(TestData("MANIFEST.tsv"));
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestRow row;
    std::string width, height;
    std::getline(fields, row.path, '\t');
    std::getline(fields, row.format, '\t');
    std::getline(fields, width, '\t');
    std::getline(fields, height, '\t');
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It comes before the numbers are parsed, so rows of other folders never reach std::stoi.
    if (row.path.rfind(folder, 0) != 0) continue;
    row.width = width == "-" ? 0 : std::stoi(width);
    row.height = height == "-" ? 0 : std::stoi(height);
    rows.push_back(row);
  }
  return rows;
}

std::string ManifestRowName(const ::testing::TestParamInfo<ManifestRow>& info) {
  // GoogleTest allows only letters, digits and underscores here: "formats/png/basn0g01.png"
  // becomes "png_basn0g01_png". In a path without a slash, npos + 1 wraps to 0 and the whole path
  // is kept.
  std::string name = info.param.path.substr(info.param.path.find('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

bool UnsupportedFormat(const ManifestRow& row) {
  return row.path.find("/ico/") != std::string::npos || row.path.find("/pcx/") != std::string::npos;
}

int StartCli(const std::vector<std::string>& args) {
  std::vector<std::string> words = {LUMETRY_CLI};
  words.insert(words.end(), args.begin(), args.end());
  // Gives -1 when the start failed. Check for that before calling WaitFor, because waitpid takes
  // -1 to mean any child.
  return Spawn(words, "/dev/null", "/dev/null");
}

int WaitFor(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Shows up to 24 bytes before the difference and 64 in all: a difference at offset 100 shows 76
  // to 139. When one string is a prefix of the other, `at` is the shorter length, so substr never
  // starts past an end.
  const std::size_t from = at > 24 ? at - 24 : 0;
  return ::testing::AssertionFailure() << "first difference at offset " << at << " (expected "
                                       << expected.size() << " bytes, got " << actual.size()
                                       << ")\n  expected: ..." << Escaped(expected.substr(from, 64))
                                       << "\n  actual:   ..." << Escaped(actual.substr(from, 64));
}

::testing::AssertionResult MatchesGolden(const std::string& name, std::string_view actual) {
  const std::string path = std::string(LUMETRY_GOLDEN) + "/" + name;
  // In update mode the test passes without comparing anything.
  if (const char* update = std::getenv("LUMETRY_UPDATE_GOLDEN"); update && *update == '1') {
    WriteFile(path, actual);
    return ::testing::AssertionSuccess();
  }
  // ReadFile would give an empty string for a missing file, which empty output would match.
  if (!std::filesystem::exists(path)) {
    return ::testing::AssertionFailure() << "no golden file " << path;
  }
  return SameBytes(ReadFile(path), actual);
}

}  // namespace lumetry::testing
