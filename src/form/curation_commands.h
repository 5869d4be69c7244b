// The edits of curating as the undo stack keeps them: each a list of changes, photo by photo or
// of an album's own fields, with the value before and after. Albums are named by their path, so
// that an edit still finds its album once the albums were read again.
#pragma once

#include <QUndoCommand>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "form/curation.h"

namespace lumetry {

struct CurationChange {
  std::string album;  // its path, relative to the top
  std::string photo;  // its name; empty for a change of the album's own fields
  std::variant<PhotoField, AlbumField> field;
  // A turn is "left" or "right", or nothing; a photo left out is "1", else nothing; a given
  // title or caption its text, or nothing where none is given; an album's field its text.
  std::optional<std::string> before;
  std::optional<std::string> after;
};

std::optional<std::string> TurnValue(Turn turn);
Turn TurnOfValue(const std::optional<std::string>& value);

// The value of `field` of `photo` in `album` (of the curation's) as a change holds it.
std::optional<std::string> CurrentValue(const Curation& curation, std::size_t album,
                                        const std::string& photo, PhotoField field);

class CurationCommand : public QUndoCommand {
 public:
  CurationCommand(Curation& curation, const QString& text, std::vector<CurationChange> changes);
  void redo() override;
  void undo() override;

 private:
  void Apply(const CurationChange& change, const std::optional<std::string>& value);

  Curation& curation_;
  std::vector<CurationChange> changes_;
};

}  // namespace lumetry
