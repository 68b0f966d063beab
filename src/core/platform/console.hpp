// The console programs' side of the system: their command line, standard
// handles and the stop request (Ctrl-C, SIGTERM or the console's close).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// The command line's arguments after the program's name, as UTF-8 (on
// Windows read from the UTF-16 command line, whatever the code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Readies the standard handles: a reader that goes away must not end the
// program before it ends cleanly; a Windows console shows UTF-8 text.
void PrepareConsole();

// Whether standard output or standard error is a terminal (a console
// window on Windows).
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// The bytes as they are (no line-end translation), to standard output; false
// when they could not all be written.
bool WriteStandardOutput(std::string_view bytes);

// Reads one line from standard input when it is a terminal or a pipe and
// throws it away; no input, the end of input or an unusable handle end the
// wait at once.
void WaitForInputLine();

// `onStop` runs on each stop request: in a signal handler on POSIX systems
// (so it may only touch atomics and _Exit), on a thread of its own on Windows.
void OnStopRequest(void (*onStop)());

// The file name programs have here: "tarnixsubs" or "tarnixsubs.exe".
std::string ProgramFileName(std::string_view name);

} // namespace tarnix
