/*
 * Makes edits of photos and albums undoable by carrying their values as optional strings, so that
 * one kind of change serves them all. redo applies the `after` values and undo the `before` ones;
 * Apply turns the string back into the matching call on the curation. Changes name their album by
 * path, so a command still finds it after a reload has shifted the indexes.
 */
#include "form/curation_commands.h"

namespace lumetry {

std::optional<std::string> TurnValue(Turn turn) {
  switch (turn) {
    case Turn::kLeft:
      return "left";
    case Turn::kRight:
      return "right";
    default:
      return std::nullopt;
  }
}

Turn TurnOfValue(const std::optional<std::string>& value) {
  if (value == "left") return Turn::kLeft;
  if (value == "right") return Turn::kRight;
  return Turn::kNone;
}

std::optional<std::string> CurrentValue(const Curation& curation, std::size_t album,
                                        const std::string& photo, PhotoField field) {
  switch (field) {
    case PhotoField::kTurn:
      return TurnValue(curation.TurnOf(album, photo));
    case PhotoField::kExcluded:
      // Only the presence of a value counts: Apply tests has_value(), not the text.
      return curation.IsExcluded(album, photo) ? std::optional<std::string>("1") : std::nullopt;
    default:
      return curation.GivenText(album, photo, field);
  }
}

CurationCommand::CurationCommand(Curation& curation, const QString& text,
                                 std::vector<CurationChange> changes)
    : QUndoCommand(text), curation_(curation), changes_(std::move(changes)) {}

void CurationCommand::redo() {
  for (const CurationChange& change : changes_) Apply(change, change.after);
}

void CurationCommand::undo() {
  // Goes backwards so that two changes of one field, a to b and then b to c, end at a rather than
  // b.
  for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
    Apply(*change, change->before);
  }
}

void CurationCommand::Apply(const CurationChange& change, const std::optional<std::string>& value) {
  const auto album = curation_.AlbumAt(change.album);
  if (!album) return;  // the album is gone from the gallery
  if (const auto* field = std::get_if<AlbumField>(&change.field)) {
    // Album values have no "not given" state, so an absent value becomes empty text.
    curation_.SetAlbumValue(*album, *field, value.value_or(std::string()));
    return;
  }
  switch (const PhotoField field = std::get<PhotoField>(change.field)) {
    case PhotoField::kTurn:
      curation_.SetTurn(*album, change.photo, TurnOfValue(value));
      break;
    case PhotoField::kExcluded:
      curation_.SetExcluded(*album, change.photo, value.has_value());
      break;
    default:
      curation_.SetGivenText(*album, change.photo, field, value);
      break;
  }
}

}  // namespace lumetry
