// lumetry-cli stopped from the console on Windows: the first Ctrl+Break (or Ctrl+C) cancels the
// run, which writes no page; a second aborts it, and the program ends as Ctrl+C ends a console
// program. Either way no temporary file is left. The gallery's folder is named "café 日本 🌅",
// so the name also has to come through the command line whole.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/win32.h"
#include "imaging/image.h"
#include "support/hostile_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The console the events travel through, shared with the program. Under Wine a program whose
// output goes to pipes (as from ctest) holds a console handle that takes no events, and a test
// may be started with no console at all: either way the test makes a console of its own.
void EnsureConsole() {
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool usable = out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (usable) return;
  FreeConsole();
  AllocConsole();
}

// lumetry-cli running in a process group of its own, so that its console events reach it alone.
class Cli {
 public:
  explicit Cli(const std::vector<std::string>& args) {
    std::vector<std::string> words = {LUMETRY_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::wstring line = testing::CommandLine(words);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nowhere =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                              CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process_);
    CloseHandle(nowhere);
  }
  ~Cli() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;

  bool started() const { return started_; }

  // Ctrl+Break to the program's group. Wine 8 has no Ctrl+Break (GenerateConsoleCtrlEvent
  // fails) but delivers Ctrl+C to a group, which the program takes alike.
  bool PressBreak() const {
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_.dwProcessId) ||
           GenerateConsoleCtrlEvent(CTRL_C_EVENT, process_.dwProcessId);
  }

  // The exit status, or nothing when the program is still running after a minute.
  std::optional<DWORD> Wait() const {
    if (WaitForSingleObject(process_.hProcess, 60'000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

// Waits (up to a minute) until the run has got as far as creating `path`.
bool WaitUntilExists(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(testing::NativePath(path))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Every temporary file of ours anywhere in the gallery, by name.
std::vector<std::string> TemporariesIn(const std::string& gallery) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(testing::NativePath(gallery))) {
    const std::u8string name = entry.path().filename().u8string();
    if (IsTemporaryName(std::string(name.begin(), name.end())))
      found.emplace_back(name.begin(), name.end());
  }
  return found;
}

class CtrlC : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureConsole();
    // The events go to the program's group, but Windows sends Ctrl+C to the whole console
    // whatever the group; this test must outlive them. The program is started ignoring Ctrl+C
    // too, as a new process group always is, and has to take it back.
    SetConsoleCtrlHandler(nullptr, TRUE);
    fs::create_directory(testing::NativePath(gallery_));
  }

  void Fill(const std::vector<std::uint8_t>& photo, int count) const {
    for (int i = 0; i < count; ++i) {
      testing::WriteFile(gallery_ + "/photo" + std::to_string(i) + ".jpg",
                         std::string(photo.begin(), photo.end()));
    }
  }

  TempDir dir_;
  const std::string gallery_ = dir_ / "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x85";
};

// A photo of 12 megapixels with detail everywhere, so that each takes a while to reduce.
std::vector<std::uint8_t> LargePhoto() {
  imaging::Image image;
  image.width = 4000;
  image.height = 3000;
  image.channels = 3;
  image.pixels.resize(image.rowBytes() * image.height);
  std::uint32_t noise = 20270102;
  for (std::uint8_t& sample : image.pixels) {
    noise = noise * 1664525 + 1013904223;
    sample = static_cast<std::uint8_t>(noise >> 24);
  }
  return imaging::EncodeJpeg(image, 90).value();
}

TEST_F(CtrlC, FirstCancelsTheRunAndWritesNoPage) {
  Fill(LargePhoto(), 12);
  const Cli cli({"--jobs", "1", "--no-settings", gallery_});
  ASSERT_TRUE(cli.started()) << GetLastError();
  ASSERT_TRUE(WaitUntilExists(gallery_ + "/small/photo0.jpg"));  // the run is under way
  ASSERT_TRUE(cli.PressBreak()) << GetLastError();
  const auto status = cli.Wait();
  ASSERT_TRUE(status) << "still running a minute after Ctrl+Break";
  EXPECT_EQ(*status, 1u);  // cancelled
  EXPECT_FALSE(fs::exists(testing::NativePath(gallery_ + "/index.html")));
  EXPECT_EQ(TemporariesIn(gallery_), std::vector<std::string>{});
  // The photo in hand was finished; no further photo was started.
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(testing::NativePath(gallery_ + "/medium"))) {
    const std::u8string path = entry.path().u8string();
    EXPECT_TRUE(imaging::LoadImage(std::string(path.begin(), path.end())).ok());
    ++copies;
  }
  EXPECT_GE(copies, 1);
  EXPECT_LE(copies, 3);
}

TEST_F(CtrlC, SecondEndsTheProgramAsCtrlCDoes) {
  // Photos that take seconds each to decode, so that one is surely in hand at the second press.
  Fill(testing::SlowProgressiveJpeg(), 4);
  const Cli cli({"--jobs", "1", "--no-settings", gallery_});
  ASSERT_TRUE(cli.started()) << GetLastError();
  ASSERT_TRUE(WaitUntilExists(gallery_ + "/medium"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first photo is taken
  ASSERT_TRUE(cli.PressBreak()) << GetLastError();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  cli.PressBreak();  // fails harmlessly when the first ended the run already
  const auto status = cli.Wait();
  ASSERT_TRUE(status) << "still running a minute after the second Ctrl+Break";
  EXPECT_EQ(*status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_FALSE(fs::exists(testing::NativePath(gallery_ + "/index.html")));
  EXPECT_EQ(TemporariesIn(gallery_), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumetry

#endif
