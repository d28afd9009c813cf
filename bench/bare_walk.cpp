// The floor a walk of a local tree can reach: openat and getdents64 on
// every folder, fstatat on the lock files only, nothing else (no order
// kept, no events, no safety). Prints how many lock files it found.
// Usage: bare_walk FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

bool IsLockFile(const char* name) {
  return strcasecmp(name, "pdoxusrs.net") == 0 || strcasecmp(name, "pdoxusrs.lck") == 0 ||
         strcasecmp(name, "paradox.lck") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<int> folders{::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folders.back() < 0) return 1;
  std::vector<char> buffer(64 * 1024);
  long found = 0;
  while (!folders.empty()) {
    int fd = folders.back();
    folders.pop_back();
    for (;;) {
      long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        auto* d = reinterpret_cast<LinuxDirent64*>(buffer.data() + off);
        off += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (d->d_type == DT_DIR) {
          int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) folders.push_back(sub);
        } else if (IsLockFile(name)) {
          struct stat st;
          if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++found;
        }
      }
    }
    ::close(fd);
  }
  std::printf("%ld\n", found);
}
