#include "gallery/run/settle_settings.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "gallery/store/copy_record.h"

namespace lumetry {

Result<SettledSettings> SettleSettings(const std::string& folder, const SavedSettings& given,
                                       const GivenSettings& whichGiven, bool readFiles) {
  SavedSettings fromFront = given;
  for (auto* list : {&fromFront.rotations.left, &fromFront.rotations.right}) {
    for (std::string& name : *list) {
      if (!IsAbsolutePath(name)) name = folder + kSeparator + name;
    }
  }
  SettledSettings settled;
  settled.saved = fromFront;
  if (readFiles) {
    auto read = ReadSettingsFile(folder);
    if (!read) return read.error();
    if (*read) {
      settled.saved = std::move(**read);
      settled.fromFile = true;
    } else if (!IsGiven(whichGiven, &GallerySettings::mediumWidth) &&
               !IsGiven(whichGiven, &GallerySettings::smallWidth)) {
      // A gallery made before it kept its settings: its copies' widths stand for them.
      const LoadedRecord loaded = ReadCopyRecord(folder);
      std::string& widths = settled.widthsFromCopies;
      if (const auto medium = loaded.record.CommonWidth(CopyKind::kMedium)) {
        settled.saved.settings.mediumWidth = *medium;
        widths = "medium " + std::to_string(*medium);
      }
      if (const auto small = loaded.record.CommonWidth(CopyKind::kSmall)) {
        settled.saved.settings.smallWidth = *small;
        widths += (widths.empty() ? "small " : ", small ") + std::to_string(*small);
      }
    }
  }
  settled.saved.settings.sourceDirectory = given.settings.sourceDirectory;
  for (const Setting& setting : SettingTable()) {
    if (std::find(whichGiven.begin(), whichGiven.end(), &setting) == whichGiven.end()) continue;
    TakeValue(setting, fromFront, settled.saved);
    settled.overridden.push_back(&setting);
  }
  return settled;
}

}  // namespace lumetry
