#pragma once
// The standard streams of a console program.

#include <cstdio>

namespace dravell {

// Readies standard input, output and error: a closed one gets a harmless
// stand-in so that no file opened later takes its place; rows are written
// as bytes, never translated; a closed pipe is a write error, not a signal.
// False when standard output itself is closed.
bool PrepareStandardStreams();

bool IsTerminal(std::FILE* stream);
// Its width in columns (80 when it can't be told).
int TerminalWidth(std::FILE* stream);

}  // namespace dravell
