// Finding whether anyone holds a file, for where a lease can't be taken:
// every lock in /proc/locks (which everyone may read), every open
// descriptor and every mapping of every process in /proc. A process whose
// descriptors or mappings this user may not see makes the answer unknown.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Calls visit(name) for each numbered entry; false when the folder can't be
// read for any reason but its absence (a process that has just ended).
template <typename Visit>
bool ForEachNumberedEntry(const std::string& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errno == ENOENT;
  bool complete = true;
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) {
      complete = errno == 0;  // the end, not a failure half-way
      break;
    }
    if (IsNumber(d->d_name) && visit(d->d_name)) break;
  }
  ::closedir(dir);
  return complete;
}

// /proc mounted so that other users' processes are hidden from this one.
bool OthersHidden() {
  if (::geteuid() == 0) return false;
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point != "/proc") continue;
    for (const char* hiding : {"hidepid=1", "hidepid=2", "hidepid=noaccess", "hidepid=invisible",
                               "hidepid=ptraceable", "subset=pid"})
      if (line.find(hiding) != std::string::npos) return true;
  }
  return false;
}

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "MAJOR:MINOR INODE" as /proc writes a device (hex) and an inode.
bool NamesFile(unsigned long maj, unsigned long min, unsigned long long ino,
               const struct stat& file) {
  return maj == major(file.st_dev) && min == minor(file.st_dev) && ino == file.st_ino;
}

bool LockLineNames(const std::string& line, const struct stat& file) {
  std::istringstream words(line);
  std::string w;
  while (words >> w) {
    unsigned long maj, min;
    unsigned long long ino;
    char tail;
    if (std::sscanf(w.c_str(), "%lx:%lx:%llu%c", &maj, &min, &ino, &tail) == 3)
      return NamesFile(maj, min, ino, file);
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

// A process that mapped the file and closed its descriptor still uses it.
// Each line of maps: range, permissions, offset, device, inode, path.
Holders MappingsOf(const std::string& pid, const struct stat& file) {
  std::FILE* maps = std::fopen(("/proc/" + pid + "/maps").c_str(), "re");
  if (!maps) return errno == ENOENT || errno == ESRCH ? Holders::None : Holders::Unknown;
  Holders answer = Holders::None;
  char* line = nullptr;
  size_t capacity = 0;
  while (answer == Holders::None && ::getline(&line, &capacity, maps) > 0) {
    unsigned long long ino;
    unsigned long maj, min;
    if (std::sscanf(line, "%*s %*s %*s %lx:%lx %llu", &maj, &min, &ino) == 3 && ino != 0 &&
        NamesFile(maj, min, ino, file))
      answer = Holders::Some;
  }
  if (answer == Holders::None && std::ferror(maps) && errno != ESRCH) answer = Holders::Unknown;  // not ours to read
  std::free(line);
  std::fclose(maps);
  return answer;
}

Holders DescriptorsOf(const std::string& pid, const struct stat& file) {
  std::string fds = "/proc/" + pid + "/fd";
  bool found = false, unsure = false;
  bool readable = ForEachNumberedEntry(fds, [&](const char* fd) {
    struct stat target;
    if (::stat((fds + '/' + fd).c_str(), &target) != 0) {
      unsure |= errno != ENOENT;  // a descriptor closed meanwhile is no holder
      return false;
    }
    found = Same(target, file);
    return found;
  });
  if (found) return Holders::Some;
  return readable && !unsure ? Holders::None : Holders::Unknown;
}

}  // namespace

Holders FindHolders(const struct stat& file) {
  if (AnyLockOn(file)) return Holders::Some;
  if (OthersHidden()) return Holders::Unknown;
  Holders answer = Holders::None;
  bool listed = ForEachNumberedEntry("/proc", [&](const char* pid) {
    for (Holders h : {DescriptorsOf(pid, file), MappingsOf(pid, file)}) {
      if (h == Holders::Some) answer = Holders::Some;
      if (h == Holders::Unknown && answer == Holders::None) answer = Holders::Unknown;
    }
    return answer == Holders::Some;
  });
  return listed ? answer : Holders::Unknown;
}

bool IsRemoteFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546:  // FUSE (an SMB, SSH or cloud client among others)
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x6969:      // NFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

}  // namespace dravell
