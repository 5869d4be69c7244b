// The CPU quota a cgroup (v2) sets, read from a made-up /proc and /sys/fs/cgroup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/system_calls.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

#ifdef __linux__
struct QuotaCase {
  std::string_view name;
  std::string cgroup;                                       // the process's /proc/self/cgroup
  std::vector<std::pair<std::string, std::string>> limits;  // cgroup, its cpu.max
  int expected;
};

void PrintTo(const QuotaCase& c, std::ostream* out) { *out << c.name; }

class CpuQuotas : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CpuQuotas, AreTheTightestRoundedUp) {
  const QuotaCase& c = GetParam();
  testing::TempDir root;
  std::filesystem::create_directories(root / "proc/self");
  testing::WriteFile(root / "proc/self/cgroup", c.cgroup);
  for (const auto& [group, limit] : c.limits) {
    const std::string folder = root / ("sys/fs/cgroup" + group);
    std::filesystem::create_directories(folder);
    testing::WriteFile(folder + "/cpu.max", limit);
  }
  EXPECT_EQ(sys::CpuQuota(root.path()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, CpuQuotas,
    ::testing::Values(
        QuotaCase{"none_set", "0::/user.slice\n", {{"/user.slice", "max 100000\n"}}, 0},
        QuotaCase{"two", "0::/docker/abc\n", {{"/docker/abc", "200000 100000\n"}}, 2},
        QuotaCase{"rounded_up", "0::/job\n", {{"/job", "150000 100000\n"}}, 2},
        QuotaCase{"a_sliver_is_one", "0::/job\n", {{"/job", "1000 100000\n"}}, 1},
        // A container sees its own cgroup as the root.
        QuotaCase{"at_the_root", "0::/\n", {{"", "300000 100000\n"}}, 3},
        QuotaCase{"a_parent_is_tighter",
                  "0::/a/b\n",
                  {{"/a/b", "400000 100000\n"}, {"/a", "100000 100000\n"}},
                  1},
        // cgroup v1 lines have no cpu.max; only the unified line counts.
        QuotaCase{"v1_lines_ignored",
                  "12:cpu,cpuacct:/x\n0::/y\n",
                  {{"/x", "100000 100000\n"}, {"/y", "max 100000\n"}},
                  0},
        QuotaCase{"unreadable_quota", "0::/job\n", {{"/job", "lots 100000\n"}}, 0},
        QuotaCase{"no_cgroup_file", "", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace lumetry
