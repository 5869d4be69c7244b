// A copy may hold only what the photo gave: no decoder may let a byte of memory it never wrote
// reach the pixels. Every file under tests/data and every saved fuzz input is decoded, the way
// the fuzz targets decode it, by two child processes of this test. Each fills new heap blocks
// (AddressSanitizer's malloc_fill_byte, or glibc's MALLOC_PERTURB_ without it) and the stack
// below each decode with a byte of its own, and writes a digest of every outcome: pixels, size,
// damage and error text. The two must agree file by file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/decode_one.h"
#include "support/test_support.h"

extern char** environ;

namespace lumetry::imaging {
namespace {

namespace fs = std::filesystem;

constexpr char kFillVariable[] = "LUMETRY_DIRTY_FILL";
constexpr char kDigestsVariable[] = "LUMETRY_DIRTY_DIGESTS";
constexpr char kChild[] = "DirtyMemory.DISABLED_ChildDecodesEveryFile";

const fs::path kTests = fs::path(__FILE__).parent_path().parent_path();

// Leaves `fill` in the stack below the caller, where the next call's locals will lie.
[[gnu::noinline]] void ScribbleStack(std::uint8_t fill) {
  volatile std::uint8_t area[128 * 1024];
  for (volatile std::uint8_t& byte : area) byte = fill;
}

// FNV-1a, 64 bits.
class Digest {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001b3u;
  }
  void Add(const std::string& text) {
    Add(text.data(), text.size());
    Add(0);
  }
  void Add(std::uint64_t number) { Add(&number, sizeof number); }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325u;
};

std::uint64_t DigestOf(const Result<Image>& outcome) {
  Digest digest;
  if (!outcome) {
    digest.Add(outcome.error().Message());
    return digest.value();
  }
  const Image& image = *outcome;
  for (const int number : {image.width, image.height, image.channels, image.sourceWidth,
                           image.sourceHeight, image.orientation, image.dotsPerInch}) {
    digest.Add(static_cast<std::uint64_t>(number));
  }
  digest.Add(image.pixels.data(), image.pixels.size());
  digest.Add(image.iccProfile.data(), image.iccProfile.size());
  digest.Add(image.damage);
  digest.Add(image.colourProblem);
  return digest.value();
}

// The committed pictures and the saved fuzz inputs, in a fixed order.
std::vector<fs::path> FilesToDecode() {
  std::vector<fs::path> files;
  for (const char* folder : {"data", "fuzz/corpus"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kTests / folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Not a test of its own: the body of the child processes the test below starts. Writes one line
// per decode, "<file> <way> <digest>".
TEST(DirtyMemory, DISABLED_ChildDecodesEveryFile) {
  const char* fillText = std::getenv(kFillVariable);
  const char* digestsPath = std::getenv(kDigestsVariable);
  if (!fillText || !digestsPath) GTEST_SKIP() << "runs only as a child of DirtyMemory.*";
  const auto fill = static_cast<std::uint8_t>(std::atoi(fillText));
  std::ofstream out(digestsPath);
  for (const fs::path& file : FilesToDecode()) {
    const std::string bytes = testing::ReadFile(file.string());
    const std::span data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const Codec* codec = CodecFor(data);
    if (!codec) continue;
    const std::string name = file.lexically_relative(kTests).string();
    int way = 0;
    ScribbleStack(fill);
    fuzz::DecodeEachWay(*codec, data, [&](const Result<Image>& outcome) {
      out << name << ' ' << way++ << ' ' << std::hex << DigestOf(outcome) << std::dec << '\n';
      ScribbleStack(fill);  // again before the next way
    });
  }
  ASSERT_TRUE(out.flush()) << digestsPath;
}

// The environment of a child that fills memory with `fill` and writes its digests to `digests`.
std::vector<std::string> ChildEnvironment(int fill, const std::string& digests) {
  std::vector<std::string> variables;
  std::string asan;
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view text = *variable;
    if (text.starts_with("ASAN_OPTIONS=")) {
      asan = text.substr(std::strlen("ASAN_OPTIONS="));
    } else if (!text.starts_with("MALLOC_PERTURB_=") && !text.starts_with("GTEST_OUTPUT=")) {
      variables.emplace_back(text);
    }
  }
  // Every byte of every new block, not only its first 4 KB.
  variables.push_back("ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "malloc_fill_byte=" +
                      std::to_string(fill) + ":max_malloc_fill_size=" + std::to_string(1u << 30));
  variables.push_back("MALLOC_PERTURB_=" + std::to_string(fill));
  variables.push_back(std::string(kFillVariable) + "=" + std::to_string(fill));
  variables.push_back(std::string(kDigestsVariable) + "=" + digests);
  return variables;
}

// Starts this test program as a child running kChild; its output goes to `log`.
pid_t StartChild(int fill, const std::string& digests, const std::string& log) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> words = {self, std::string("--gtest_filter=") + kChild,
                                    "--gtest_also_run_disabled_tests"};
  std::vector<std::string> variables = ChildEnvironment(fill, digests);
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  for (std::string& variable : variables) envp.push_back(variable.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::map<std::string, std::string> ReadDigests(const std::string& path) {
  std::map<std::string, std::string> digests;
  std::ifstream in(path);
  std::string file, way, digest;
  while (in >> file >> way >> digest) digests[file + " (way " + way + ")"] = digest;
  return digests;
}

TEST(DirtyMemory, DecodesGiveTheSamePixelsWhateverMemoryHeld) {
  testing::TempDir dir;
  constexpr int kFills[] = {0x5a, 0xa5};
  std::vector<pid_t> children;
  for (const int fill : kFills) {
    const std::string name = std::to_string(fill);
    children.push_back(StartChild(fill, dir / (name + ".digests"), dir / (name + ".log")));
  }
  std::vector<std::map<std::string, std::string>> seen;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::string name = std::to_string(kFills[i]);
    ASSERT_GT(children[i], 0) << "cannot start the child";
    const int status = testing::WaitFor(children[i]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child filling with " << name << " failed:\n"
        << testing::ReadFile(dir / (name + ".log"));
    seen.push_back(ReadDigests(dir / (name + ".digests")));
  }
  // The files the fault was reported with are among those decoded.
  for (const char* file : {"data/broken/bmp/pal8badindex.bmp",
                           "fuzz/corpus/png/58d7e211dddd8e51c4492f49b266c09a5069b663"}) {
    EXPECT_TRUE(seen[0].contains(file + std::string(" (way 0)"))) << file;
  }
  EXPECT_GT(seen[0].size(), 400u);
  ASSERT_EQ(seen[0].size(), seen[1].size());
  int differing = 0;
  for (const auto& [decode, digest] : seen[0]) {
    EXPECT_EQ(digest, seen[1][decode]) << decode << " depends on what memory held";
    differing += digest != seen[1][decode];
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace lumetry::imaging
