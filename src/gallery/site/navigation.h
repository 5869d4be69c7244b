// How the pages of a folder tree link each other: each album's trail up to the top and its
// tiles of the albums inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gallery/settings/prepared_run.h"
#include "gallery/source/album_walk.h"
#include "gallery/store/copy_sizes.h"
#include "gallery/store/photo_texts.h"
#include "page/page_writer.h"

namespace lumetry {

// What the trails and tiles need of each album of a tree, by its index in the walk.
struct AlbumState {
  const PreparedRun* run = nullptr;
  CopySizes* sizes = nullptr;                      // of its copies, once they are made
  const std::vector<PhotoTexts>* texts = nullptr;  // once they are read
};

// When an album's photos were taken: seconds and nanoseconds, as PhotoTexts sort them.
using TakenTime = std::pair<std::int64_t, std::int32_t>;

// When the photos of each album of `group` were taken, the earliest of its own and those of the
// albums inside it, into `earliest`: what albums are ordered by, by date. Nothing for an album of
// no dated photo. The albums inside those of `group` are in it or in a group done before, and
// `group` is in the walk's order.
void NoteEarliestTaken(const AlbumWalk& walk, const std::vector<std::size_t>& group,
                       std::span<const AlbumState> albums,
                       std::vector<std::optional<TakenTime>>& earliest);

// The trail and the tiles of album `index`, its covers' sizes those of their small copies.
page::AlbumNavigation NavigationOf(const AlbumWalk& walk, std::size_t index,
                                   std::span<const AlbumState> albums,
                                   const std::vector<std::optional<TakenTime>>& earliest);

}  // namespace lumetry
