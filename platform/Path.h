#pragma once
// Path text in the host's own form. Every rule about separators and roots
// lives here, so that the walk and the run never take a path apart by hand.
// Paths are bytes: UTF-8 on Windows (converted at the API), whatever the
// names hold elsewhere.

#include <string>
#include <string_view>

namespace dravell {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kHostPathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::Posix;
#endif

char PathSeparator(PathStyle style = kHostPathStyle);

// True for the characters after which a path's name part begins: "/" on
// POSIX; "\" and ":" on Windows (so "C:PARADOX.LCK" names PARADOX.LCK).
bool IsNameBoundary(char c, PathStyle style = kHostPathStyle);

// "/"; on Windows "\", "C:\", "\\server\share\" (with or without its last
// "\") and their "\\?\" forms.
bool IsRootPath(std::string_view path, PathStyle style = kHostPathStyle);

// Removes one final separator, never the one that makes a root.
std::string StripTrailingSeparator(std::string path, PathStyle style = kHostPathStyle);

// folder + separator + name; a root that already ends in its separator
// gets no second one ("/" + "x" is "/x", "C:\" + "x" is "C:\x").
std::string JoinPath(std::string_view folder, std::string_view name,
                     PathStyle style = kHostPathStyle);

// A start folder as the user typed it, in the form the walk takes: empty
// means the root of the current drive; on Windows "/" stands for "\".
std::string StartFolderText(std::string typed, PathStyle style = kHostPathStyle);

// The folder part of a path (a root keeps its separator) and its name part.
std::string_view FolderPart(std::string_view path, PathStyle style = kHostPathStyle);
std::string_view NamePart(std::string_view path, PathStyle style = kHostPathStyle);

// True when the path's name part is empty, "." or "..": it names a folder
// itself, never a file inside one.
bool NamesFolderItself(std::string_view path, PathStyle style = kHostPathStyle);

// True when `path` lies below `folder` (not equal to it) by its text, with
// no ".." on the way down; `rest` is then
// the part after `folder` and its separator.
bool IsBelow(std::string_view path, std::string_view folder, std::string_view& rest,
             PathStyle style = kHostPathStyle);

// The folder a fresh window starts on: the root of the file tree.
const char* RootFolderText();

}  // namespace dravell
