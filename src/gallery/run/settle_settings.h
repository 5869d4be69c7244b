// The settings a run or the form takes for a gallery: those of its settings file, with those the
// front end was given over them. Both front ends settle them here, so that they agree.
#pragma once

#include <string>

#include "base/result.h"
#include "gallery/settings/setting_table.h"
#include "gallery/settings/settings_file.h"

namespace lumetry {

struct SettledSettings {
  SavedSettings saved;  // the settings and the turn lists to use
  // Where they came from, for the front end to say: the gallery's settings file; or, for a
  // gallery that has none yet, the widths its copies were made with ("medium 800, small 150"),
  // where the copies agree on one; and the settings given over them, in the table's order.
  bool fromFile = false;
  std::string widthsFromCopies;
  GivenSettings overridden;
};

// The settings of the gallery in `folder`: those of its settings file; for a gallery without
// one, `given` with the widths of the copies its record knows, unless a width is given; and in
// either case the settings named in `whichGiven` as `given` holds them. `given`'s turn lists name
// photos by full path or relative to `folder`. The settings keep `given`'s source directory, as
// the front end was given it (the settings file's folder may be the site). A Responsive gallery
// whose thumbnail or medium width none of these names, and is still the start value, gets
// kResponsiveSmallWidth or kResponsiveMediumWidth. With `readFiles` false, neither the settings
// file nor the record is read: the settings are `given`, with those widths. Fails when the
// settings file cannot be read.
Result<SettledSettings> SettleSettings(const std::string& folder, const SavedSettings& given,
                                       const GivenSettings& whichGiven, bool readFiles = true);

}  // namespace lumetry
