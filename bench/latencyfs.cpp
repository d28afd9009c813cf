// A file system that shows a local folder as it is, but waits a set time
// on every look-up, attribute read, folder open, listing and file open: a
// file server at the end of a slow line, for the benchmark. Multi-threaded,
// as a network file system client is.
//
// Usage: latencyfs SOURCE MOUNTPOINT DELAY_MS   (runs until unmounted)
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string source;
std::chrono::microseconds delay{0};

std::string Real(const char* path) { return source + path; }
void Wait() { std::this_thread::sleep_for(delay); }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  Wait();
  return ::lstat(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

int OpenDir(const char* path, fuse_file_info* fi) {
  Wait();
  DIR* dir = ::opendir(Real(path).c_str());
  if (!dir) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

int ReadDir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  Wait();
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(dir);
  while (dirent* d = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = d->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(d->d_type));
    if (fill(buf, d->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  Wait();
  int fd = ::open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int ReadLink(const char* path, char* buf, size_t size) {
  Wait();
  ssize_t n = ::readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool serial = argc == 5 && std::string(argv[4]) == "serial";
  if (argc != 4 && !serial) {
    std::fputs("usage: latencyfs SOURCE MOUNTPOINT DELAY_MS [serial]\n", stderr);
    return 2;
  }
  char* resolved = ::realpath(argv[1], nullptr);
  if (!resolved) return 2;
  source = resolved;
  std::free(resolved);
  delay = std::chrono::microseconds(static_cast<long>(std::atof(argv[3]) * 1000));
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.readlink = ReadLink;
  // Foreground, multi-threaded (a server answers many requests at once),
  // or with "serial" one request at a time; no kernel caching of
  // attributes or names, so that every request pays its way, as on a share
  // with short caches.
  char* args[] = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                  const_cast<char*>("attr_timeout=0,entry_timeout=0,negative_timeout=0,ro,"
                                    "max_threads=64,max_idle_threads=64"),
                  const_cast<char*>("-s"), nullptr};
  return fuse_main(serial ? 6 : 5, args, &ops, nullptr);
}
