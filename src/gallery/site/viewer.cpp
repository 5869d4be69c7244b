#include "gallery/site/viewer.h"

#include <cerrno>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"

namespace lumetry {
namespace {

// True when the folder `name` of the gallery in `directory` is a real folder, made now if missing,
// which `made` then notes.
Status ReadyFolder(const std::string& directory, const std::string& name,
                   std::vector<std::string>& made) {
  if (Status refused = StaysInside(directory, name, "viewer files"); !refused) return refused;
  const std::string folder = directory + kSeparator + name;
  if (sys::MakeFolder(folder) == 0) {
    made.push_back(folder);
  } else if (errno != EEXIST) {
    return Error{folder, "cannot make the folder", ErrnoText(errno)};
  }
  // Made just now by someone else, as anything: looked at once more.
  return StaysInside(directory, name, "viewer files");
}

}  // namespace

ViewerOutcome PlaceViewerFiles(const std::string& directory, std::string_view templateName) {
  ViewerOutcome outcome;
  std::vector<std::string> made;
  for (const ViewerFile& file : ViewerFilesFor(templateName)) {
    // Problems name the file as the report lists the viewer's files: inside the gallery.
    auto problem = [&](Error error) {
      error.path = file.path;
      outcome.problems.push_back(std::move(error));
    };
    const std::string path = directory + kSeparator + file.path;
    if (PathExists(path)) continue;
    if (const auto slash = file.path.find('/'); slash != std::string::npos) {
      if (Status ready = ReadyFolder(directory, file.path.substr(0, slash), made); !ready) {
        problem(ready.error());
        continue;
      }
    }
    auto written = WriteNewFile(path, file.bytes);
    if (!written) {
      problem(written.error());
    } else if (*written == WriteOutcome::kWritten) {
      outcome.added.push_back(file.path);
    }
  }
  // A folder made for files none of which could be written goes again.
  for (const std::string& folder : made) sys::RemoveFolder(folder);
  return outcome;
}

}  // namespace lumetry
