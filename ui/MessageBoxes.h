#pragma once
// The program's modal boxes, with French titles and buttons set by hand
// (the toolkit's own labels would follow the C library's locale).

#include <string>

class wxWindow;

namespace dravell {

enum class BoxKind { Error, Information, Confirmation, Plain };

// The plain box's title, from the program file's own name (not from the
// command line, which whoever starts the program may set at will).
const std::string& ApplicationTitle();
// The rule for it: the file name up to its first ".", in lower case after
// the first character.
std::string TitleFromProgramFileName(const std::string& fileName);

// Shows a box centred on the screen and waits; true when "OK" was chosen.
bool ShowBox(wxWindow* parent, BoxKind kind, const std::string& text);

}  // namespace dravell
