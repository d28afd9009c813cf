/*
 * Takes paths apart and builds them purely as text, without asking the system whether anything
 * exists. The root test underlies the rest: stripping, joining and splitting consult it so that a
 * root keeps the separator it needs. Functions returning a string_view return a slice of their
 * argument, so the caller's text must outlive the result.
 */
#include "platform/Path.h"

namespace dravell {
namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "\\server\share" or "\\server\share\": two non-empty parts, nothing more.
bool IsUncRoot(std::string_view p) {
  if (p.size() < 2 || p[0] != '\\' || p[1] != '\\') return false;
  std::string_view rest = p.substr(2);
  // Only one final separator is dropped; a second one would be found by the last search below and
  // refuse the path.
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  size_t slash = rest.find('\\');
  return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size() &&
         rest.find('\\', slash + 1) == std::string_view::npos;
}

bool IsWindowsRoot(std::string_view p) {
  constexpr std::string_view kLong = "\\\\?\\", kLongUnc = "\\\\?\\UNC\\";
  // The longer prefix must be tested first, since it also begins with the shorter one.
  // "\\?\UNC\server\share" is rebuilt as "\\server\share" and tested as such.
  if (p.substr(0, kLongUnc.size()) == kLongUnc) return IsUncRoot("\\\\" + std::string(p.substr(kLongUnc.size())));
  if (p.substr(0, kLong.size()) == kLong) p.remove_prefix(kLong.size());
  if (p == "\\") return true;
  if (p.size() == 3 && IsDriveLetter(p[0]) && p[1] == ':' && p[2] == '\\') return true;
  return IsUncRoot(p);
}

}  // namespace

char PathSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

bool IsNameBoundary(char c, PathStyle style) {
  return style == PathStyle::Windows ? c == '\\' || c == ':' : c == '/';
}

bool IsRootPath(std::string_view path, PathStyle style) {
  return style == PathStyle::Windows ? IsWindowsRoot(path) : path == "/";
}

std::string StripTrailingSeparator(std::string path, PathStyle style) {
  if (!path.empty() && path.back() == PathSeparator(style) && !IsRootPath(path, style))
    path.pop_back();
  return path;
}

std::string JoinPath(std::string_view folder, std::string_view name, PathStyle style) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  // Only a root's own separator is reused: "a/" and "x" would give "a//x", and an empty folder
  // gives "/x".
  if (!(IsRootPath(folder, style) && !folder.empty() && folder.back() == PathSeparator(style)))
    path.push_back(PathSeparator(style));
  path.append(name);
  return path;
}

std::string StartFolderText(std::string typed, PathStyle style) {
  if (style == PathStyle::Windows) {
    for (char& c : typed)
      if (c == '/') c = '\\';
    // "C:" and "\\server\share" name the root they are the start of: the
    // walk lists "C:\*", and every path it builds begins "C:\".
    bool bareDrive = typed.size() == 2 && IsDriveLetter(typed[0]) && typed[1] == ':';
    // IsUncRoot accepts the share with or without its last separator, so the end is checked to
    // avoid doubling it.
    if (bareDrive || (IsUncRoot(typed) && typed.back() != '\\')) typed.push_back('\\');
  }
  if (typed.empty()) typed.push_back(PathSeparator(style));
  return typed;
}

std::string_view FolderPart(std::string_view path, PathStyle style) {
  char sep = PathSeparator(style);
  size_t last = path.rfind(sep);
  if (last == std::string_view::npos) {
    // "C:name" lies in the current folder of drive C.
    bool drive = style == PathStyle::Windows && path.size() >= 2 && path[1] == ':';
    return drive ? path.substr(0, 2) : std::string_view();
  }
  // Tried with its separator first: "/a" gives the root "/", while "/a/b" gives "/a/", no root,
  // and so "/a".
  std::string_view withSeparator = path.substr(0, last + 1);
  return IsRootPath(withSeparator, style) ? withSeparator : path.substr(0, last);
}

std::string_view NamePart(std::string_view path, PathStyle style) {
  size_t i = path.size();
  while (i > 0 && !IsNameBoundary(path[i - 1], style)) --i;
  return path.substr(i);
}

bool NamesFolderItself(std::string_view path, PathStyle style) {
  std::string_view name = NamePart(path, style);
  return name.empty() || name == "." || name == "..";
}

bool IsBelow(std::string_view path, std::string_view folder, std::string_view& rest,
             PathStyle style) {
  // The size test also keeps the index path[folder.size()] below in range.
  if (folder.empty() || path.size() <= folder.size() || path.substr(0, folder.size()) != folder)
    return false;
  char sep = PathSeparator(style);
  if (folder.back() == sep) {
    rest = path.substr(folder.size());
  } else if (path[folder.size()] == sep) {
    // The separator must follow at once, or "/ab" would count as below "/a".
    rest = path.substr(folder.size() + 1);
  } else {
    return false;
  }
  // "a/../../b" may lead anywhere: only the system can tell where.
  for (size_t start = 0; start <= rest.size();) {
    // At the last part find returns npos, which min turns into the end of the text; start then
    // passes the end and the loop stops.
    size_t end = std::min(rest.find(sep, start), rest.size());
    if (rest.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  // Empty when only a separator follows the folder, as with "/a/" and "/a". Since rest is written
  // before the checks, it means something only when the answer is true.
  return !rest.empty();
}

const char* RootFolderText() { return kHostPathStyle == PathStyle::Windows ? "C:\\" : "/"; }

}  // namespace dravell
