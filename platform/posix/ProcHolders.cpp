// Who holds a file, as /proc tells it: every lock in /proc/locks (which
// everyone may read), every open descriptor and every mapping of every
// process. It decides a delete where no lease can be taken, and names the
// holders of a file that was kept. A process whose descriptors or mappings
// this user may not see makes the answer unknown.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "platform/posix/PosixFileSystem.h"

namespace dravell {
namespace {

bool IsNumber(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Calls visit(name) for each numbered entry, until it returns true. The
// cause when the folder can't be read, or not to its end, for any reason but
// its absence (a process that has just ended: it has no entries).
template <typename Visit>
std::error_code ForEachNumberedEntry(const std::string& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errno == ENOENT ? std::error_code() : Errno();
  std::error_code failed;
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) {
      if (errno != 0) failed = Errno();  // a failure half-way, not the end
      break;
    }
    if (IsNumber(d->d_name) && visit(d->d_name)) break;
  }
  ::closedir(dir);
  return failed;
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

// "MAJOR:MINOR INODE" as /proc writes a device (hex) and an inode.
bool NamesFile(unsigned long maj, unsigned long min, unsigned long long ino,
               const struct stat& file) {
  return maj == major(file.st_dev) && min == minor(file.st_dev) && ino == file.st_ino;
}

// The pid of the process a line of /proc/locks names, when the lock is on
// `file`: 0 for a lock of no one process (an open file description's), -1
// when the line is about another file. The pid is the word just before
// "MAJOR:MINOR:INODE", whatever the kind of lock.
long LockHolderOf(const std::string& line, const struct stat& file) {
  std::istringstream words(line);
  std::string w, before;
  while (words >> w) {
    unsigned long maj, min;
    unsigned long long ino;
    char tail;
    if (std::sscanf(w.c_str(), "%lx:%lx:%llu%c", &maj, &min, &ino, &tail) == 3) {
      if (!NamesFile(maj, min, ino, file)) return -1;
      long pid = std::strtol(before.c_str(), nullptr, 10);
      return pid > 0 ? pid : 0;
    }
    before = w;
  }
  return -1;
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
  std::error_code unreadable = ForEachNumberedEntry(fds, [&](const char* fd) {
    // The descriptor's file as the kernel has it: a file on a server that
    // no longer answers must not hang the search.
    struct statx target;
    if (::statx(AT_FDCWD, (fds + '/' + fd).c_str(), AT_STATX_DONT_SYNC, STATX_INO, &target) != 0) {
      unsure |= errno != ENOENT;  // a descriptor closed meanwhile is no holder
      return false;
    }
    found = target.stx_ino == file.st_ino && makedev(target.stx_dev_major, target.stx_dev_minor) == file.st_dev;
    return found;
  });
  if (found) return Holders::Some;
  return !unreadable && !unsure ? Holders::None : Holders::Unknown;
}

// Whether the process holds the file open or mapped.
Holders ProcessHolds(const std::string& pid, const struct stat& file) {
  Holders answer = DescriptorsOf(pid, file);
  if (answer == Holders::Some) return answer;
  Holders mapped = MappingsOf(pid, file);
  return mapped == Holders::None ? answer : mapped;
}

// Calls holder(pid) for each process that has the file open or mapped,
// and for each that locks it and whose descriptors this user may not see
// (/proc/locks names the process that took a lock, which may have handed
// it on and ended since); until holder returns true. The answer: Some when
// the file is held (a lock alone says so), else whether the search was
// complete.
template <typename Found>
Holders ScanForHolders(const struct stat& file, bool naming, Found holder) {
  Holders answer = Holders::None;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    long pid = LockHolderOf(line, file);
    if (pid < 0) continue;
    answer = Holders::Some;
    if (!naming) return answer;
    if (pid > 0 && ProcessHolds(std::to_string(pid), file) == Holders::Unknown && holder(pid)) return answer;
  }
  if (OthersHidden()) return answer == Holders::Some ? answer : Holders::Unknown;
  std::error_code unlisted = ForEachNumberedEntry("/proc", [&](const char* pid) {
    Holders h = ProcessHolds(pid, file);
    if (h == Holders::Unknown && answer == Holders::None) answer = Holders::Unknown;
    if (h != Holders::Some) return false;
    answer = Holders::Some;
    return holder(std::strtol(pid, nullptr, 10));
  });
  if (unlisted && answer == Holders::None) answer = Holders::Unknown;
  return answer;
}

bool ReadSmallFile(const std::string& path, std::string& text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry, *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return entry.pw_name;
  return std::to_string(uid);
}

// Its program name and user; false when it has ended meanwhile.
bool Describe(long pid, FileHolder& h) {
  h.pid = pid;
  std::string dir = "/proc/" + std::to_string(pid), program, status;
  if (!ReadSmallFile(dir + "/comm", program) || !ReadSmallFile(dir + "/status", status)) return false;
  while (!program.empty() && program.back() == '\n') program.pop_back();
  h.program = program.empty() ? "?" : ControlsAsQuestionMarks(program);
  std::istringstream fields(status);
  std::string field;
  while (std::getline(fields, field)) {
    unsigned long real, effective;
    if (std::sscanf(field.c_str(), "Uid: %lu %lu", &real, &effective) == 2) {
      h.user = ControlsAsQuestionMarks(UserName(static_cast<uid_t>(effective)));
      break;
    }
  }
  return true;
}

}  // namespace

Holders FindHolders(const struct stat& file) {
  return ScanForHolders(file, false, [](long) { return true; });
}

std::vector<FileHolder> NameHolders(const struct stat& file) {
  std::vector<long> pids;
  ScanForHolders(file, true, [&](long pid) {
    if (pid > 0 && std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
    return false;
  });
  std::vector<FileHolder> holders;
  for (long pid : pids) {
    FileHolder h;
    if (Describe(pid, h)) holders.push_back(h);  // else it has ended meanwhile
  }
  return holders;
}

std::error_code IsRemoteFileSystem(int fd, bool& remote) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return Errno();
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
      remote = true;
      break;
    default:
      remote = false;
  }
  return {};
}

}  // namespace dravell
