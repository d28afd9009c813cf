#pragma once
// The standard streams of a console program.

#include <cstdio>
#include <string_view>

namespace dravell {

// Readies standard input, output and error: a closed one gets a harmless
// stand-in so that no file opened later takes its place; rows are written
// as bytes, never translated; a closed pipe is a write error, not a signal.
// False when standard output itself is closed.
bool PrepareStandardStreams();

bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text and flushes it: as bytes into a file or a pipe; on a
// Windows console as the characters they spell (WriteConsoleW), so that
// any code page shows them. False when the text could not all be written.
bool WriteText(std::FILE* stream, std::string_view text);
// Its width in columns: as the terminal tells it, else (on POSIX) as
// COLUMNS says, else 80. On a Windows console, its window's width.
int TerminalWidth(std::FILE* stream);

}  // namespace dravell
