/*
 * Finds a text editor for a page and starts it on a file. FindTextEditor asks one source after
 * another, from the desktop's defaults through the environment to a list of known names, and takes
 * the first whose program can be found. Each source fills in a TextEditor whose arguments hold
 * "%f" where the file goes, and OpenInTextEditor puts the path there when it starts the program.
 * Nothing is cached, so each lookup reads the files and the environment afresh.
 */
#include "form/text_editor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace lumetry {
namespace {

// Empty parts are dropped, so "/a::/b" gives two paths; an unset variable, or one of colons alone,
// gives the fallback.
QStringList SplitPaths(const QByteArray& value, const QStringList& fallback) {
  const QString text = QString::fromLocal8Bit(value);
  QStringList paths = text.split(u':', Qt::SkipEmptyParts);
  return paths.isEmpty() ? fallback : paths;
}

// An empty variable counts as unset; taken as it is, it would put the list at "/mimeapps.list".
QString ConfigHome() {
  const QByteArray value = qgetenv("XDG_CONFIG_HOME");
  return value.isEmpty() ? QDir::homePath() + "/.config" : QString::fromLocal8Bit(value);
}

QString DataHome() {
  const QByteArray value = qgetenv("XDG_DATA_HOME");
  return value.isEmpty() ? QDir::homePath() + "/.local/share" : QString::fromLocal8Bit(value);
}

QStringList DataDirs() {
  return SplitPaths(qgetenv("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"});
}

// Reads one "key=value" entry of one [group] of a desktop-style file, without Qt's QSettings,
// which would mangle the lists and escapes of these files.
QString DesktopValue(const QString& file, const QString& group, const QString& key) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream stream(&in);
  bool inGroup = false;
  const QString prefix = key + "=";
  while (!stream.atEnd()) {
    const QString line = stream.readLine().trimmed();
    // Each header opens or closes the group, so the same key in another group, such as an action's
    // own Exec, is not taken.
    if (line.startsWith(u'[')) {
      inGroup = line == "[" + group + "]";
    } else if (inGroup && line.startsWith(prefix)) {
      return line.mid(prefix.size()).trimmed();
    }
  }
  // A file that cannot be read and a key that is not there look alike to the callers, which go on
  // to the next candidate.
  return {};
}

// The desktop files named as default for text/plain, most specific configuration first.
QStringList DefaultDesktopIds() {
  QStringList lists = {ConfigHome() + "/mimeapps.list"};
  for (const QString& dir : SplitPaths(qgetenv("XDG_CONFIG_DIRS"), {"/etc/xdg"})) {
    lists << dir + "/mimeapps.list";
  }
  lists << DataHome() + "/applications/mimeapps.list";
  for (const QString& dir : DataDirs()) {
    lists << dir + "/applications/mimeapps.list" << dir + "/applications/defaults.list";
  }
  QStringList ids;
  for (const QString& list : lists) {
    for (const QString& id :
         DesktopValue(list, "Default Applications", "text/plain").split(u';', Qt::SkipEmptyParts)) {
      ids << id.trimmed();
    }
  }
  return ids;
}

// The user's own folder comes first, so an entry there hides a system one of the same id.
QString FindDesktopFile(const QString& id) {
  QStringList dirs = {DataHome() + "/applications"};
  for (const QString& dir : DataDirs()) dirs << dir + "/applications";
  for (const QString& dir : dirs) {
    const QString path = dir + "/" + id;
    if (QFileInfo::exists(path)) return path;
  }
  return {};
}

// Turns a desktop entry's Exec line into a program and arguments, "%f" marking the file.
bool EditorFromDesktopFile(const QString& file, TextEditor& editor) {
  // The split honours quotes, so a quoted program path with spaces stays one word. On failure
  // `editor` is left untouched for the next source.
  QStringList words = QProcess::splitCommand(DesktopValue(file, "Desktop Entry", "Exec"));
  if (words.isEmpty()) return false;
  const QString program = QStandardPaths::findExecutable(words.takeFirst());
  if (program.isEmpty()) return false;
  QStringList arguments;
  bool fileGiven = false;
  for (const QString& word : words) {
    // The file goes in once: "--new %U %f" becomes "--new", "%f".
    if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
      if (!fileGiven) arguments << "%f";
      fileGiven = true;
    } else if (word.size() == 2 && word.startsWith(u'%')) {
      continue;  // %i, %c, %k and the deprecated codes carry nothing we need
    } else {
      arguments << QString(word).replace("%%", "%");
    }
  }
  // An Exec line without a file code gets the file last; otherwise the editor would start without
  // the page.
  if (!fileGiven) arguments << "%f";
  editor = {QFileInfo(program).fileName(), program, arguments};
  return true;
}

// $VISUAL or $EDITOR runs in a terminal, since it may well be a console editor.
bool EditorFromEnvironment(TextEditor& editor) {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    QStringList words = QProcess::splitCommand(QString::fromLocal8Bit(qgetenv(variable)));
    if (words.isEmpty()) continue;
    const QString program = QStandardPaths::findExecutable(words.first());
    if (program.isEmpty()) continue;
    const QString name = QFileInfo(program).fileName();
    words.removeFirst();
    const QString terminal = QStandardPaths::findExecutable("x-terminal-emulator");
    if (terminal.isEmpty()) {
      editor = {name, program, words << "%f"};
    } else {
      // The terminal runs what follows "-e": with EDITOR set to "vim -n" the arguments are "-e",
      // the path of vim, "-n", "%f". The name stays the editor's, not the terminal's.
      editor = {name, terminal, QStringList{"-e", program} + words << "%f"};
    }
    return true;
  }
  return false;
}

bool EditorOnPath(TextEditor& editor) {
  for (const char* name : {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "xed",
                           "pluma", "featherpad", "leafpad", "geany"}) {
    const QString program = QStandardPaths::findExecutable(name);
    if (!program.isEmpty()) {
      editor = {name, program, {"%f"}};
      return true;
    }
  }
  return false;
}

}  // namespace

TextEditor FindTextEditor() {
  TextEditor editor;
#ifdef _WIN32
  // Windows has no default editor for a page but its own, which every copy of it has.
  if (const QString notepad = QStandardPaths::findExecutable("notepad"); !notepad.isEmpty()) {
    return {"Notepad", notepad, {"%f"}};
  }
#endif
  // An id whose entry is missing, or whose program is not installed, is passed over for the next
  // one.
  for (const QString& id : DefaultDesktopIds()) {
    const QString file = FindDesktopFile(id);
    if (!file.isEmpty() && EditorFromDesktopFile(file, editor)) return editor;
  }
  if (EditorFromEnvironment(editor) || EditorOnPath(editor)) return editor;
  // The empty program makes found() false, while the caption still has a word to show.
  return {"editor", {}, {}};
}

bool OpenInTextEditor(const TextEditor& editor, const QString& path) {
  if (!editor.found()) return false;
  QStringList arguments = editor.arguments;
  for (QString& argument : arguments) {
    // Only a whole argument is replaced, so a path with spaces stays one argument.
    if (argument == "%f") argument = path;
  }
  return QProcess::startDetached(editor.program, arguments);
}

}  // namespace lumetry
