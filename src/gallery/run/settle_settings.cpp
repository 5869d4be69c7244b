#include "gallery/run/settle_settings.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "gallery/store/copy_record.h"

namespace lumetry {
namespace {

// A Responsive gallery whose widths nobody chose, on the command line, in its settings file or
// by the copies it has, and that are still where every gallery starts, gets the widths of
// today's screens.
void TakeResponsiveWidths(GallerySettings& settings, const GivenSettings& given,
                          const GivenSettings& named) {
  if (!page::FindTemplate(settings.templateName).responsive) return;
  const GallerySettings start = GallerySettings::StartValues();
  for (const auto& [field, width] : {std::pair{&GallerySettings::smallWidth, kResponsiveSmallWidth},
                                     {&GallerySettings::mediumWidth, kResponsiveMediumWidth}}) {
    if (IsGiven(given, field) || IsGiven(named, field) || settings.*field != start.*field) continue;
    settings.*field = width;
  }
}

}  // namespace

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
  GivenSettings named;  // the settings the file names, and then the widths the copies give
  if (readFiles) {
    auto read = ReadSettingsFile(folder, nullptr, &named);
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
        named.push_back(&SettingOf(&GallerySettings::mediumWidth));
      }
      if (const auto small = loaded.record.CommonWidth(CopyKind::kSmall)) {
        settled.saved.settings.smallWidth = *small;
        widths += (widths.empty() ? "small " : ", small ") + std::to_string(*small);
        named.push_back(&SettingOf(&GallerySettings::smallWidth));
      }
    }
  }
  settled.saved.settings.sourceDirectory = given.settings.sourceDirectory;
  for (const Setting& setting : SettingTable()) {
    if (std::find(whichGiven.begin(), whichGiven.end(), &setting) == whichGiven.end()) continue;
    TakeValue(setting, fromFront, settled.saved);
    settled.overridden.push_back(&setting);
  }
  TakeResponsiveWidths(settled.saved.settings, whichGiven, named);
  return settled;
}

}  // namespace lumetry
