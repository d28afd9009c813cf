#pragma once
// The program's modal boxes, with French titles and buttons set by hand
// (the toolkit's own labels would follow the C library's locale).

#include <string>

class wxWindow;

namespace dravell {

enum class BoxKind { Error, Information, Confirmation, Plain };

// The plain box's title: the program file's name up to its first ".",
// in lower case after the first character.
void SetApplicationTitleFrom(const char* programPath);
const std::string& ApplicationTitle();

// Shows a box centred on the screen and waits; true when "OK" was chosen.
bool ShowBox(wxWindow* parent, BoxKind kind, const std::string& text);

}  // namespace dravell
