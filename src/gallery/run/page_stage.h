// The pages of a run's galleries, once their photos are seen to.
#pragma once

#include <stop_token>
#include <vector>

#include "gallery/run/gallery_job.h"
#include "gallery/run/settle.h"
#include "page/page_writer.h"

namespace lumetry {

// What the job's photos say of themselves, read once: from the bytes their copies were made
// from, and for the others from the photos. Reading them is the last work on each photo, and
// stops as the photos in hand do (`stop`): null then, and no page is written from half of them.
const std::vector<PhotoTexts>* TextsOf(GalleryJob& job, int jobs, const std::stop_token& stop);

// The page, once every photo was seen to, and the settings that made it, when asked to.
// The viewer's files go beside it, where it places them, with `addViewer`.
void PageStage(GalleryJob& job, const PreparedGallery& gallery,
               const page::AlbumNavigation& navigation, bool addViewer, bool saveSettings,
               const std::stop_token& stop);

// The sizes the pages read from copies' headers where the record did not say (a record of an
// earlier version) go into the record, so that the next run need not read them.
void RecordLearnedSizes(GalleryJob& job);

// A page of a tree links to the pages above and below it: each page written anew is looked
// over again once all are there.
void CheckTreePages(const std::vector<GalleryJob*>& jobs);

}  // namespace lumetry
