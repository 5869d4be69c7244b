// The man page and the bash completion of lumetry-cli against its --help: an option or a
// template added to the program without them, or left in them after it is gone, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::CliRun;
using testing::ReadFile;
using testing::RunCli;

// Sorted, as std::ranges::set_difference needs.
using NameSet = std::set<std::string>;

struct Reference {
  NameSet options;    // "-f", "--filter", ...
  NameSet valued;     // those of them that take a value
  NameSet templates;  // the choices of --template
};

// What --help says. CLI11 lists an option as "  -f,--filter TEXT=*.jpg   Which files...": the
// names, then, for an option with a value, one space and the value's type in capitals.
Reference ReadHelp() {
  const CliRun run = RunCli({"--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  Reference help;
  const std::regex optionLine(R"(^ +(-[-\w,]+)( [A-Z]+(?=[ =:]|$))?)");
  const std::regex choices(R"(--template \w+:\{([^}]*)\})");
  std::istringstream lines(run.out);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, optionLine)) {
      std::istringstream names(match[1].str());
      for (std::string name; std::getline(names, name, ',');) {
        help.options.insert(name);
        if (match[2].matched) help.valued.insert(name);
      }
    }
    if (std::regex_search(line, match, choices)) {
      std::istringstream names(match[1].str());
      for (std::string name; std::getline(names, name, ',');) help.templates.insert(name);
    }
  }
  EXPECT_FALSE(help.options.empty()) << "no option found in --help:\n" << run.out;
  EXPECT_FALSE(help.templates.empty()) << "no template choices found in --help:\n" << run.out;
  return help;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The tag lines (the line after each .TP) of one section of the man page, as written.
std::vector<std::string> ManTags(const std::string& page, const std::string& section) {
  std::vector<std::string> tags;
  std::istringstream lines(page);
  bool inside = false, tagNext = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH ")) {
      inside = line.substr(4) == section;
    } else if (inside && tagNext) {
      tags.push_back(line);
    }
    tagNext = inside && line == ".TP";
  }
  return tags;
}

// A tag line as plain words: no font escapes, no macro, no quotes, no commas.
std::vector<std::string> TagWords(std::string tag) {
  tag = std::regex_replace(tag, std::regex(R"(\\-)"), "-");
  tag = std::regex_replace(tag, std::regex(R"(\\f[BIRP])"), " ");
  tag = std::regex_replace(tag, std::regex(R"(^\.[A-Z]+ )"), "");
  tag = std::regex_replace(tag, std::regex(R"([",])"), " ");
  return Words(tag);
}

// Options as the man page's OPTIONS section documents them: bold names, then the value in
// italics for an option that takes one.
Reference ReadManPage() {
  const std::string page = ReadFile(LUMETRY_DIST "/man/lumetry-cli.1");
  Reference man;
  for (const std::string& tag : ManTags(page, "OPTIONS")) {
    for (const std::string& word : TagWords(tag)) {
      if (!word.starts_with("-")) continue;
      man.options.insert(word);
      if (tag.find("\\fI") != std::string::npos) man.valued.insert(word);
    }
  }
  for (const std::string& tag : ManTags(page, "TEMPLATES")) {
    for (const std::string& word : TagWords(tag)) man.templates.insert(word);
  }
  return man;
}

// The words of the bash array `name=(...)` in the completion script.
std::vector<std::string> BashArray(const std::string& script, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(script, match, std::regex(name + R"(=\(([^)]*)\))"))) {
    ADD_FAILURE() << "the completion defines no array " << name;
    return {};
  }
  return Words(match[1].str());
}

Reference ReadCompletion() {
  const std::string script = ReadFile(LUMETRY_DIST "/completion/lumetry-cli");
  Reference completion;
  for (const std::string& name : BashArray(script, "_lumetry_cli_valued")) {
    completion.options.insert(name);
    completion.valued.insert(name);
  }
  for (const std::string& name : BashArray(script, "_lumetry_cli_flags")) {
    completion.options.insert(name);
  }
  for (const std::string& name : BashArray(script, "_lumetry_cli_templates")) {
    completion.templates.insert(name);
  }
  return completion;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? " " : ", ") + name;
  return text;
}

// What one side names and the other does not; empty when they agree.
std::string Differences(const NameSet& help, const NameSet& doc) {
  std::vector<std::string> missing, extra;
  std::ranges::set_difference(help, doc, std::back_inserter(missing));
  std::ranges::set_difference(doc, help, std::back_inserter(extra));
  std::string text;
  if (!missing.empty()) text += "\n  in --help only:" + Join(missing);
  if (!extra.empty()) text += "\n  not in --help:" + Join(extra);
  return text;
}

struct Document {
  std::string_view name;
  Reference (*read)();
};

void PrintTo(const Document& document, std::ostream* out) { *out << document.name; }

class CliDocs : public ::testing::TestWithParam<Document> {};

TEST_P(CliDocs, NamesWhatHelpNames) {
  const Reference help = ReadHelp();
  const Reference doc = GetParam().read();
  const std::string options = Differences(help.options, doc.options);
  EXPECT_TRUE(options.empty()) << GetParam().name << ", options:" << options;
  const std::string valued = Differences(help.valued, doc.valued);
  EXPECT_TRUE(valued.empty()) << GetParam().name << ", options that take a value:" << valued;
  const std::string templates = Differences(help.templates, doc.templates);
  EXPECT_TRUE(templates.empty()) << GetParam().name << ", templates:" << templates;
}

INSTANTIATE_TEST_SUITE_P(All, CliDocs,
                         ::testing::Values(Document{"ManPage", ReadManPage},
                                           Document{"BashCompletion", ReadCompletion}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumetry
