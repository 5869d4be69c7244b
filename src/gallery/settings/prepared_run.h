// A run's request settled once, before its first copy: the gallery's folders and page, the
// template the page is written in, the copies' settings, and each photo with its turn. The plan,
// the copies, the page and the report all read it; none of them works any of it out again, and
// the front ends ask it where a gallery's page is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gallery/copies/renditions.h"
#include "gallery/settings/gallery_settings.h"
#include "page/page_writer.h"

namespace lumetry {

// How far a run may go beyond making missing copies.
struct UpdateOptions {
  bool remakeChanged = false;  // remake our copies whose photo or settings changed
  bool adopt = false;          // with remakeChanged: record copies we did not make that fit
  bool prune = false;          // remove our copies whose photo is gone
  bool dryRun = false;         // plan only: write nothing
};

// Where a gallery keeps what runs make of it, separator runs collapsed.
struct GalleryPlace {
  std::string folder;  // the gallery: its copies, page, record, lock and settings
  std::string photos;  // the photos' own folder: `folder`, unless the site is built apart
  std::string page;    // index.html
};

// The place of the gallery whose photos are in `sourceDirectory` (as typed), built in that
// folder, or in `site` when one is given.
GalleryPlace PlaceOf(std::string_view sourceDirectory, std::string_view site = {});

struct PreparedRun {
  GallerySettings settings;  // the run's own copy, taken when it started
  RotationLists rotations;
  GalleryPlace place;
  const page::TemplateInfo* layout = nullptr;  // the page's template, any name resolved
  RenditionSettings renditions;
  UpdateOptions update;            // adopting only ever with remaking what changed
  bool makesCopies = true;         // false: only the page is written
  std::string pageLanguage;        // the front end's, as LanguageOfLocale gives it
  std::vector<std::string> names;  // the photos, in page order
  std::vector<Turn> turns;         // each photo's turn, matched against the turn lists once
  // For an album of a folder tree: its folder relative to the top, '/' between the names ("" for
  // the top), and how many folders it is below the top.
  std::string albumPath;
  int depth = 0;
  // Where the page finds the viewer's folders (ResponsivePage::viewerBase), and whether its run
  // puts them beside it: a Responsive tree keeps one viewer, at its top.
  std::string viewerBase;
  bool placesViewer = true;
};

}  // namespace lumetry
