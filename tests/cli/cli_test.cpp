// lumetry-cli as a user runs it: exit codes, messages and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "gallery/site/viewer.h"
#include "page/page_writer.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::CliRun;
using testing::ReadFile;
using testing::RunCli;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteFile;

class PageOnlyTemplates : public ::testing::TestWithParam<const char*> {};

// The page on disk is exactly what the writer gives for the names in the folder, and the run
// creates nothing but the page and, unless told not to, the viewer's files the template needs:
// no copy folder, since no copy goes in.
TEST_P(PageOnlyTemplates, WritesExactlyTheTemplatePage) {
#ifdef _WIN32
  // Windows takes no quote in a file name; an apostrophe is what a page must escape there.
  constexpr const char* kQuoted = "x'y.jpg";
#else
  constexpr const char* kQuoted = "x\"y.jpg";
#endif
  for (const bool noViewer : {false, true}) {
    TempDir dir;
    const std::vector<std::string> names = {"IMG 2.jpg", "IMG#1.jpg", "caf\xC3\xA9.jpg", kQuoted};
    for (const auto& name : names) WriteFile(dir / name, "not really a photo");
    std::vector<std::string> args = {
        "--page-only",   "--template",         GetParam(),  "--title", "T",
        "--description", "line one\nline two", "--columns", "3"};
    if (noViewer) args.push_back("--no-viewer");
    args.push_back(dir.path());
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    const std::string expected =
        page::WritePage(GetParam(), {"T", "line one\nline two", 3, 100}, sorted);
    EXPECT_TRUE(SameBytes(expected, ReadFile(dir / "index.html")));

    // Besides the page, only the lock that a run writing the gallery holds, its settings and,
    // for a page that shows captions, what the photos said.
    std::vector<std::string> after = names;
    after.insert(after.end(), {".lumetry-lock", "index.html", "lumetry.toml"});
    if (page::FindTemplate(GetParam()).lightBox2) after.push_back(".lumetry-texts.tsv");
    std::string added;
    for (const ViewerFile& file :
         noViewer ? std::vector<ViewerFile>{} : ViewerFilesFor(GetParam())) {
      const std::string top = file.path.substr(0, file.path.find('/'));
      if (std::find(after.begin(), after.end(), top) == after.end()) after.push_back(top);
      added += (added.empty() ? "Viewer files added: " : ", ") + file.path;
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / file.path)) << file.path;
    }
    std::sort(after.begin(), after.end());
    EXPECT_EQ(testing::SortedEntries(dir.path()), after) << (noViewer ? "--no-viewer" : "");
    // The report goes to stdout with LF line ends, then the page's path.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.out.rfind("Available files to process: 4\nFiles processed: 0\n", 0), 0u);
    EXPECT_EQ(run.out.find("Viewer files added"),
              added.empty() ? std::string::npos : run.out.find(added + "\n"));
    EXPECT_TRUE(run.out.ends_with(dir / "index.html\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(All, PageOnlyTemplates,
                         ::testing::Values("LightBox2", "LightBox2Simple", "LightBox2Slideshow",
                                           "LightBox2SlideshowSimple", "Simple"));

struct UsageCase {
  std::string_view name;
  std::vector<std::string> args;
  std::string_view message;  // part of the one line on stderr
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitTwoWithOneLineNamingTheOption) {
  TempDir dir;
  auto args = GetParam().args;
  args.push_back(dir.path());
  const CliRun run = RunCli(args);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "medium"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(UsageCase{"columns", {"--columns", "0"}, "--columns"},
                      UsageCase{"columnsHigh", {"--columns", "100"}, "1 to 99"},
                      UsageCase{"small", {"--small-width", "49"}, "50 to 800"},
                      UsageCase{"medium", {"--medium-width", "2001"}, "200 to 2000"},
                      UsageCase{"quality", {"--quality-step", "16"}, "0 to 15"},
                      UsageCase{"notANumber", {"--columns", "five"}, "--columns"},
                      UsageCase{"template", {"--template", "lightbox2"}, "LightBox2Slideshow"},
                      UsageCase{"unknown", {"--colour"}, "--colour"},
                      UsageCase{"blankFilter", {"--filter", "  "}, "File-mask not set."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, NoPageMeansExitOneWithAReason) {
  TempDir dir;
  CliRun run = RunCli({dir / "missing"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("missing: cannot read the directory: No such file or directory"),
            std::string::npos)
      << run.err;

  WriteFile(dir / "a.png", "x");
  run = RunCli({dir.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no file matches \"*.jpg\""), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "index.html"));
}

TEST(Cli, HelpAndVersion) {
  CliRun run = RunCli({"--help"});
  EXPECT_EQ(run.status, 0);
  for (auto option :
       {"--filter", "--template", "--columns", "--small-width", "--medium-width", "--quality-step",
        "--rotate-left", "--rotate-right", "--page-only", "--jobs", "--quiet"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  run = RunCli({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("lumetry-cli ", 0), 0u);
}

// A file name is the folder owner's text: on stderr and in the report its control characters
// are shown, so that it cannot retitle the terminal, clear the screen or split a line in two.
TEST(Cli, NamesCannotDriveTheTerminal) {
  TempDir dir;
  const std::string name = "evil\x1B]0;pwned\x07\x1B[2J\r\n.jpg";
  WriteFile(dir / name, "not a photo");
  const CliRun run = RunCli({"--quiet", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string shown = "evil\\x1B]0;pwned\\x07\\x1B[2J\\r\\n.jpg: Decode: Unknown";
  EXPECT_EQ(run.err.rfind("lumetry-cli: " + shown, 0), 0u) << run.err;
  EXPECT_NE(run.out.find("   " + shown), std::string::npos) << run.out;
  for (const std::string* output : {&run.out, &run.err}) {
    for (const char raw : {'\x1B', '\x07', '\r'}) {
      EXPECT_EQ(output->find(raw), std::string::npos) << int(raw) << " in " << *output;
    }
  }
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace lumetry
