// Finding whether anyone holds a file, for file systems where a lease can't
// be taken: every open descriptor this user may see in /proc, and every
// lock in /proc/locks (which everyone may read).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/PosixFileSystem.h"

namespace dravell {
namespace {

bool IsNumber(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

template <typename Visit>
void ForEachNumberedEntry(const std::string& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* d = ::readdir(dir)) {
    if (IsNumber(d->d_name) && visit(d->d_name)) break;
  }
  ::closedir(dir);
}

bool AnyDescriptorOn(const struct stat& file) {
  bool found = false;
  ForEachNumberedEntry("/proc", [&](const char* pid) {
    std::string fds = std::string("/proc/") + pid + "/fd";
    ForEachNumberedEntry(fds, [&](const char* fd) {
      struct stat target;
      found = ::stat((fds + '/' + fd).c_str(), &target) == 0 &&
              target.st_dev == file.st_dev && target.st_ino == file.st_ino;
      return found;
    });
    return found;
  });
  return found;
}

// /proc/locks names a file as "MAJOR:MINOR:INODE", the device in hex.
bool LockLineNames(const std::string& line, const struct stat& file) {
  std::istringstream words(line);
  std::string w;
  while (words >> w) {
    unsigned long maj, min;
    unsigned long long ino;
    char tail;
    if (std::sscanf(w.c_str(), "%lx:%lx:%llu%c", &maj, &min, &ino, &tail) == 3)
      return maj == major(file.st_dev) && min == minor(file.st_dev) && ino == file.st_ino;
  }
  return false;
}

bool AnyLockOn(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line))
    if (LockLineNames(line, file)) return true;
  return false;
}

}  // namespace

bool OpenElsewhere(const struct stat& file) {
  return AnyLockOn(file) || AnyDescriptorOn(file);
}

}  // namespace dravell
