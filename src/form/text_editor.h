// The text editor that the Edit link opens the page in: the desktop's default application for
// plain text, else $VISUAL or $EDITOR in a terminal, else a known editor found on PATH; on
// Windows, Notepad.
#pragma once

#include <QString>
#include <QStringList>

namespace lumetry {

struct TextEditor {
  QString name;           // short name for the Edit caption, e.g. "gedit"
  QString program;        // what to start; empty when no editor was found
  QStringList arguments;  // arguments before the file; "%f" marks where the file goes

  bool found() const { return !program.isEmpty(); }
};

// Looks the editor up once; the environment is read, nothing is started.
TextEditor FindTextEditor();

// Starts `editor` on `path`, passing the path as one argument and never through a shell.
bool OpenInTextEditor(const TextEditor& editor, const QString& path);

}  // namespace lumetry
