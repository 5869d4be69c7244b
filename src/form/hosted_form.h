// What the main window asks of the form it hosts. The form is a QWidget that also implements
// this; the window finds it with dynamic_cast, so a plain QWidget can stand in while no form
// exists.
#pragma once

#include <string>

namespace lumetry {

class HostedForm {
 public:
  virtual ~HostedForm() = default;

  // File > New: every field, both drop targets and the report back to the values the
  // form starts with.
  virtual void ResetToStartValues() = 0;

  // Folders are UTF-8, as the core takes them on every system.
  //
  // File > Open Gallery and the recent galleries: the gallery in `folder` and its saved
  // settings into the form. False, once the form has told the user why, when it could not.
  virtual bool OpenGallery(const std::string& folder) = 0;

  // File > Save: the form's settings into its gallery's settings file, without a run. False,
  // once the form has told the user why, when they could not be saved.
  virtual bool SaveGallery() = 0;

  // The gallery folder the form names, as typed; where Open starts looking.
  virtual std::string GalleryFolder() const = 0;

  // The window is about to close. Stop a run that is under way, dropping the photos in hand
  // rather than finishing them, and return only when it has ended, so that no worker outlives
  // the window or leaves half-written copies.
  virtual void PrepareToClose() = 0;
};

}  // namespace lumetry
