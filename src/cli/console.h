// The system's part of lumetry-cli: the command line's words, the terminal, the user's locale,
// and how Ctrl+C reaches the program (Interrupts). Everything above it is the same everywhere;
// console_posix.cpp and console_windows.cpp each carry it out for their systems.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumetry::cli {

// What the terminal that stderr shows on can do.
struct Terminal {
  bool shown = false;    // stderr is a terminal, so a progress line is seen
  bool escapes = false;  // it obeys "\033[K", which clears the rest of the line
};

// The words of the command line, in UTF-8 like every path inside the program.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// Readies stdout and stderr (on Windows: the same bytes as everywhere, and a console that shows
// them as UTF-8, with escapes, given back as it was when the program ends), and says what the
// terminal can do.
Terminal PrepareTerminal();

// Writes `text` to stderr in one piece, after what stdout holds.
void WriteErr(std::string_view text);

// The user's locale for messages where no variable names one: the system's settings, or empty.
std::string SystemLocale();

// The interrupts (Ctrl+C, and SIGTERM or Ctrl+Break and the console window closing), for the
// watcher's thread to take one at a time. Made before any other thread starts: every thread the
// run starts inherits what it sets.
class Interrupts {
 public:
  Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // The interrupt that came within `wait` (never 0), or 0 when none came or Wake was called.
  int Next(std::chrono::milliseconds wait);
  // Makes the watcher's Next return at once.
  void Wake(std::jthread& watcher);
};

// Ends the program the way `interrupt` (as Next gave it) ends any program, so that a shell or a
// script sees it was interrupted.
[[noreturn]] void EndBy(int interrupt);

}  // namespace lumetry::cli
