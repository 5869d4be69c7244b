// What a run says when it is over: the report the front ends show, and a tree's result made
// from its albums'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gallery/run/gallery_job.h"
#include "gallery/run/run.h"

namespace lumetry {

inline constexpr std::string_view kCrLf = "\r\n";

// A heading, then one indented line per problem, names shown with their control characters.
void AppendProblems(std::string& report, std::string_view heading,
                    const std::vector<Error>& problems);

// The report of a run, CR LF line ends: the counts, the advice the classic report gives, the
// problems, and the plan when the run updated or pruned.
std::string BuildReport(const RunResult& result, bool pageSkipped, const UpdateOptions& update);

// A line per album below the report's counts: its folder, its photos and those made.
void AppendAlbumLines(const RunResult& tree, std::string& report);

// The run's result from its galleries': names and problems relative to the top, the counts
// added up, the plans joined, and with `listAlbums`, a line for each album; the first album
// whose page failed gives the end. The albums' plans of their photos are moved into the
// result's, not copied: a tree's plan is as large as its photos (GiveBackPlans returns them).
void JoinAlbums(const std::vector<GalleryJob*>& jobs, bool listAlbums, RunResult& tree);

// Gives the albums their plans of their photos back from `joined`, into which JoinAlbums moved
// them.
void GiveBackPlans(const std::vector<GalleryJob*>& jobs, CopyPlan& joined);

}  // namespace lumetry
