/*
 * Gives the tests their scratch folders, file access, runs of the command-line program and byte
 * comparisons. Paths are held as UTF-8 strings with '/' between names and become filesystem paths
 * only where a call needs one. RunCli and StartCli both start the program through Spawn: RunCli
 * waits by itself and then reads the output from two files, while the number StartCli returns is
 * to be handed to WaitFor once. On Windows the two halves share a locked map of process handles.
 * MatchesGolden reads the expected bytes with ReadFile and leaves the verdict to SameBytes.
 */
#include "support/test_support.h"

#ifdef _WIN32
#include "base/win32.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"

#ifndef _WIN32
// POSIX leaves this declaration to the program; Spawn passes it on so that the child gets the same
// environment as the test.
extern char** environ;
#endif

namespace lumetry::testing {

std::filesystem::path NativePath(const std::string& path) {
  // A path from std::string is read in the ANSI code page on Windows; ours are UTF-8.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  // The generic form has '/' on Windows too, so results can be joined and compared as strings on
  // every system.
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::int64_t ModifiedNs(const std::string& path) {
  FileInfo info;
  // Each failure of StatLink gives 0, whatever its cause.
  return sys::StatLink(path, &info) == 0 ? info.mtimeNs : 0;
}

void SetModified(const std::string& path, std::int64_t seconds) {
#ifdef _WIN32
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so `path` may name one.
  // Asking for the attributes alone and sharing everything lets the call succeed while another
  // handle has the file open.
  HANDLE file = CreateFileW(sys::WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  // FILETIME counts 100 ns from 1601.
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * 10'000'000 + 116444736000000000;
  // The low half comes first. With seconds = 0 the ticks are 0x019DB1DED53E8000, stored as
  // 0xD53E8000 and 0x019DB1DE; each second more adds 10,000,000.
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The result is kept until the handle is closed, so that the throw below does not leak it.
  const BOOL set = SetFileTime(file, nullptr, &time, &time);
  CloseHandle(file);
  if (!set) throw std::runtime_error("cannot set the time of " + path);
#else
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  // With flags 0 a symbolic link is followed and its target gets the time, whereas ModifiedNs
  // reads the link itself.
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path);
  }
#endif
}

TempDir::TempDir() {
#ifdef _WIN32
  std::random_device seed;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("lumetry-test-" + std::to_string(seed()));
    std::error_code error;
    // create_directory returns false for a folder that is already there, so a name in use leads to
    // another attempt and path_ only takes a folder this call has made. That matters because the
    // destructor deletes everything in it.
    if (std::filesystem::create_directory(candidate, error)) path_ = Utf8Path(candidate);
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "lumetry-test-XXXXXX").string();
  // mkdtemp makes the folder and writes the chosen name over the X's in `pattern`, which is why
  // the buffer must be writable and is copied to path_ only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // A destructor must not throw, so each call here takes an error code and the cleanup goes on as
  // far as it can.
  std::error_code ignored;
  // Tests make folders read-only on purpose; give the owner write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(NativePath(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator opens a folder only when it is advanced past it, so access given at this point
    // comes in time for the walk to go down into it.
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // The walk meets only what lies below the folder, so the folder itself needs a call of its own
  // before its entries can be removed.
  std::filesystem::permissions(NativePath(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(NativePath(path_), ignored);
}

// Binary mode keeps CR LF as it is on Windows. A file that cannot be opened reads as an empty
// string, which RunCli and MatchesGolden have to allow for.
std::string ReadFile(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces what the file held. The folder must exist already, as nothing here makes it.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(NativePath(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestData(std::string_view relative) {
  constexpr std::string_view kPhotos = "photos/";
  // "photos/Dune.jpg" loses its first 7 characters and goes on as TestPhoto("Dune.jpg").
  if (relative.starts_with(kPhotos)) return TestPhoto(relative.substr(kPhotos.size()));
  return std::string(LUMETRY_TESTDATA) + "/" + std::string(relative);
}

std::vector<std::string> SortedEntries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(NativePath(directory))) {
    names.push_back(Utf8Path(entry.path().filename()));
  }
  // Directory order is unspecified, so tests could not compare the list without this. The order is
  // by bytes: "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Temporaries(const std::string& gallery) {
  std::vector<std::string> found;
  for (const char* sub : {"", "/medium", "/small"}) {
    std::error_code ignored;
    // With an error code a missing medium or small folder gives an empty range instead of an
    // exception, so a gallery that was never processed can be asked too.
    for (const auto& entry :
         std::filesystem::directory_iterator(NativePath(gallery + sub), ignored)) {
      if (IsTemporaryName(Utf8Path(entry.path().filename()))) {
        found.push_back(Utf8Path(entry.path()));
      }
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
        // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character without the cast. Bytes from 0x80 up are copied, which keeps UTF-8 text
        // readable.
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

#ifdef _WIN32
namespace {

// One argument quoted as CommandLineToArgvW reads it back: backslashes double only before a
// quote, and quotes are escaped.
std::wstring Quoted(const std::wstring& word) {
  // An empty word has to be quoted, or it would vanish from the command line and shift the
  // arguments after it.
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two that read back as one, and one that
    // escapes the quote. Before any other character the count stays as it was, so C:\a b keeps its
    // single backslash.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // These stand before the closing quote, so they are doubled to keep the last from escaping it.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::wstring CommandLine(const std::vector<std::string>& words) {
  std::wstring line;
  for (const std::string& word : words) {
    if (!line.empty()) line += L' ';
    line += Quoted(sys::WideFromUtf8(word));
  }
  return line;
}
#endif

namespace {

#ifdef _WIN32

HANDLE OpenForChild(const std::string& path, bool write) {
  // TRUE makes the handle inheritable; without it the child could not use the handle as its
  // standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::wstring wide = path.empty() ? L"NUL" : sys::WidePath(path);
  return CreateFileW(wide.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The children's handles, by their process numbers, until they are waited for.
std::mutex childrenMutex;
// An open handle keeps Windows from giving the process number to another process, so a key stays
// unique until WaitFor closes its handle.
std::map<int, HANDLE> children;

// Starts words[0] with its output to the two files (empty: nowhere), each word passed as it is.
// Returns the process number, or -1.
int Spawn(std::vector<std::string> words, const std::string& out, const std::string& err) {
  std::wstring line = CommandLine(words);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OpenForChild("", false);
  startup.hStdOutput = OpenForChild(out, true);
  startup.hStdError = OpenForChild(err, true);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. The TRUE lets the child inherit the three handles opened above.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The child has inherited its own copies, so these are closed whether or not it started.
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!started) {
    std::fprintf(stderr, "cannot start %s: Windows error %lu\n", words[0].c_str(), GetLastError());
    return -1;
  }
  CloseHandle(process.hThread);
  std::lock_guard lock(childrenMutex);
  // Stored before the number is returned, so that WaitFor can find it.
  children[static_cast<int>(process.dwProcessId)] = process.hProcess;
  return static_cast<int>(process.dwProcessId);
}

#else

// Starts words[0] (looked up on PATH) with its output to the two files, and no shell in
// between: arguments of any content or length pass as they are. Returns the pid, or -1.
pid_t Spawn(std::vector<std::string> words, const char* out, const char* err) {
  std::vector<char*> argv;
  // argv points into `words`, taken by value because the call wants writable strings; the vector
  // must not change until the child is started.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // posix_spawnp returns its error number, and the pid is unspecified after a failure, so it is
  // set back to -1.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

#endif

}  // namespace

CliRun RunCli(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
  // Output goes to files and not pipes, so a child that prints much cannot block while this waits.
  // The folder must live until both files are read.
  TempDir outputs;
  std::vector<std::string> words = prefix;
  words.push_back(LUMETRY_CLI);
  words.insert(words.end(), args.begin(), args.end());
  CliRun run;
#ifdef _WIN32
  const int pid = Spawn(words, outputs / "out", outputs / "err");
  if (pid > 0) run.status = WaitFor(pid);
#else
  const pid_t pid = Spawn(words, (outputs / "out").c_str(), (outputs / "err").c_str());
  if (pid > 0) {
    const int status = WaitFor(pid);
    // A child ended by a signal has no exit status and counts as -1, as does one that never
    // started.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
#endif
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
    // Looking for a match at position 0 only makes this a prefix test. It comes before the numbers
    // are parsed, because std::stoi throws on text that is no number.
    if (row.path.rfind(folder, 0) != 0) continue;
    row.width = width == "-" ? 0 : std::stoi(width);
    row.height = height == "-" ? 0 : std::stoi(height);
    rows.push_back(row);
  }
  return rows;
}

std::string ManifestRowName(const ::testing::TestParamInfo<ManifestRow>& info) {
  // "formats/png/basn0g01.png" becomes "png_basn0g01_png", since GoogleTest takes only letters,
  // digits and underscores. A path without '/' is kept whole: npos + 1 wraps to 0.
  std::string name = info.param.path.substr(info.param.path.find('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

bool UnsupportedFormat(const ManifestRow& row) {
  // The slashes on both sides match a whole folder name, not a file name that merely contains the
  // letters.
  return row.path.find("/ico/") != std::string::npos || row.path.find("/pcx/") != std::string::npos;
}

int StartCli(const std::vector<std::string>& args) {
  std::vector<std::string> words = {LUMETRY_CLI};
  words.insert(words.end(), args.begin(), args.end());
#ifdef _WIN32
  return Spawn(words, "", "");
#else
  return Spawn(words, "/dev/null", "/dev/null");
#endif
}

int WaitFor(int pid) {
#ifdef _WIN32
  HANDLE process = nullptr;
  {
    // The lock covers only the lookup, so a long wait does not hold up other threads. Erasing the
    // entry means that a second wait for the same number returns -1.
    std::lock_guard lock(childrenMutex);
    const auto found = children.find(pid);
    if (found == children.end()) return -1;
    process = found->second;
    children.erase(found);
  }
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
#else
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
#endif
}

::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Shows up to 24 equal bytes before the difference: at offset 100 the excerpt covers bytes 76 to
  // 139, at offset 10 it starts at 0. When one string is a prefix of the other, `at` is the
  // shorter length, so substr stays in range for both.
  const std::size_t from = at > 24 ? at - 24 : 0;
  return ::testing::AssertionFailure() << "first difference at offset " << at << " (expected "
                                       << expected.size() << " bytes, got " << actual.size()
                                       << ")\n  expected: ..." << Escaped(expected.substr(from, 64))
                                       << "\n  actual:   ..." << Escaped(actual.substr(from, 64));
}

::testing::AssertionResult MatchesGolden(const std::string& name, std::string_view actual) {
  const std::string path = std::string(LUMETRY_GOLDEN) + "/" + name;
  if (const char* update = std::getenv("LUMETRY_UPDATE_GOLDEN"); update && *update == '1') {
    WriteFile(path, actual);
    return ::testing::AssertionSuccess();
  }
  // Without this check a missing file would read as empty and match an empty `actual`.
  if (!std::filesystem::exists(NativePath(path))) {
    return ::testing::AssertionFailure() << "no golden file " << path;
  }
  return SameBytes(ReadFile(path), actual);
}

}  // namespace lumetry::testing
