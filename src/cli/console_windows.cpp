// The Windows console: UTF-8 words and output, escapes where the console obeys them, and
// Ctrl+C, Ctrl+Break and the console window closing.
#include <fcntl.h>
#include <io.h>
// clang-format off
#include "base/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>
// clang-format on

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "base/system_calls.h"
#include "cli/console.h"

namespace lumetry::cli {
namespace {

// What the console was before the program changed it, to give it back to the shell as it was.
UINT savedOutputCodePage = 0;
HANDLE savedModeConsole = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

void RestoreConsole() {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
  if (savedModeConsole != INVALID_HANDLE_VALUE) SetConsoleMode(savedModeConsole, savedMode);
}

bool IsConsole(HANDLE handle, DWORD* mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, mode);
}

// How Windows ends a console program on Ctrl+C, so that a shell or a script sees the same.
constexpr UINT kInterruptedStatus = STATUS_CONTROL_C_EXIT;

// Windows calls the handler on a thread of its own, which hands each Ctrl+C to the watcher.
struct ConsoleEvents {
  std::mutex mutex;
  std::condition_variable changed;
  int pending = 0;
  bool woken = false;
};

ConsoleEvents& Events() {
  static ConsoleEvents events;
  return events;
}

void Post(int count) {
  ConsoleEvents& events = Events();
  {
    std::lock_guard lock(events.mutex);
    events.pending += count;
  }
  events.changed.notify_all();
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      Post(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The console window is closing, and Windows ends the program as soon as this returns
      // (or a few seconds later): the run is aborted at once, and this waits while it cleans
      // up and ends the program.
      Post(2);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// The words of the command line in UTF-8, like every path inside the program: main's argv is in
// the ANSI code page, which has no place for most names ("café 日本 🌅").
std::vector<std::string> CommandLineWords(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return {argv, argv + argc};
  std::vector<std::string> utf8;
  for (int i = 0; i < count; ++i) utf8.push_back(lumetry::sys::Utf8FromWide(words[i]));
  LocalFree(words);
  return utf8;
}

// stdout carries the same bytes as on every system (LF line ends, not CR LF); a console shows
// them as UTF-8, and the progress line's escape where the console obeys it.
Terminal PrepareTerminal() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD outMode = 0, errMode = 0;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const bool outConsole = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE), &outMode);
  const bool errConsole = IsConsole(err, &errMode);
  if (outConsole || errConsole) {
    const UINT codePage = GetConsoleOutputCP();
    if (codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) savedOutputCodePage = codePage;
  }
  // A console is written a whole report at a time rather than a byte at a time, which would
  // split the characters of a name (WriteErr lets it out before anything goes to stderr).
  if (outConsole) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  Terminal terminal;
  terminal.shown = _isatty(_fileno(stderr)) != 0;
  if (errConsole) {
    terminal.escapes = (errMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (!terminal.escapes && SetConsoleMode(err, errMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      terminal.escapes = true;
      savedModeConsole = err;
      savedMode = errMode;
    }
  }
  std::atexit(RestoreConsole);
  return terminal;
}

// Writes `text` to stderr in one piece, after what stdout holds: a console takes a character or
// an escape sequence split over two writes as two broken ones, and the C library's stderr
// writes byte by byte.
void WriteErr(std::string_view text) {
  std::cout.flush();
  std::fflush(stdout);
  _write(_fileno(stderr), text.data(), static_cast<unsigned>(text.size()));
}

// The user's locale for messages, where no variable names one: the user's Windows settings.
std::string SystemLocale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return "";
  return lumetry::sys::Utf8FromWide(name);  // "fr-CH"
}

Interrupts::Interrupts() {
  // A program started in a new process group ignores Ctrl+C until it asks for it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Each Ctrl+C or Ctrl+Break is 1.
int Interrupts::Next(std::chrono::milliseconds wait) {
  ConsoleEvents& events = Events();
  std::unique_lock lock(events.mutex);
  events.changed.wait_for(lock, wait, [&] { return events.pending > 0 || events.woken; });
  if (events.pending == 0) return 0;
  --events.pending;
  return 1;
}

// For good: every later Next returns at once too.
void Interrupts::Wake(std::jthread&) {
  ConsoleEvents& events = Events();
  {
    std::lock_guard lock(events.mutex);
    events.woken = true;
  }
  events.changed.notify_all();
}

// Ends the program as Ctrl+C ends a console program. TerminateProcess, since when the run could
// not clean up in time a photo is still in hand on another thread, and nothing may wait for it.
[[noreturn]] void EndBy(int) {
  RestoreConsole();
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  ExitProcess(kInterruptedStatus);  // not reached
}

}  // namespace lumetry::cli
