// What the main window asks of the form it hosts. The form is a QWidget that also implements
// this; the window finds it with dynamic_cast, so a plain QWidget can stand in while no form
// exists.
#pragma once

namespace lumetry {

class HostedForm {
 public:
  virtual ~HostedForm() = default;

  // File > New and Ctrl+O: every field, both drop targets and the report back to the values the
  // form starts with.
  virtual void ResetToStartValues() = 0;

  // The window is about to close. Stop a run that is under way, dropping the photos in hand
  // rather than finishing them, and return only when it has ended, so that no worker outlives
  // the window or leaves half-written copies.
  virtual void PrepareToClose() = 0;
};

}  // namespace lumetry
