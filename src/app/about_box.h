// Help > About: the program's name and version, its licence, who makes it, and the imaging
// libraries it runs with.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

namespace lumetry {

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  // `libraries` are the linked imaging libraries with their run-time versions, one per line.
  explicit AboutBox(const std::vector<std::string>& libraries, QWidget* parent = nullptr);
};

}  // namespace lumetry
