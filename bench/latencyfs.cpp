// A file system that shows a local folder as it is, but waits a set time
// on every look-up, attribute read, folder open, listing and file open: a
// file server at the end of a slow line, for the benchmark. Multi-threaded,
// as a network file system client is.
//
// Usage: latencyfs SOURCE MOUNTPOINT DELAY_MS [serial] [notypes] [log=FILE]
//   serial   one request at a time
//   notypes  listings give names only, as a share without entry types
//            does: every entry then needs a look-up of its own
//   log=FILE each request, written to FILE when unmounted, one a line:
//            kind, client thread, start and end (ns, monotonic clock),
//            path (a name's bytes as they are, up to the line's end)
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string source;
std::chrono::microseconds delay{0};
bool noTypes = false;
std::string logPath;

struct Request {
  const char* kind;
  pid_t thread;
  int64_t start, end;
  std::string path;
};
std::mutex logMutex;
std::vector<Request> requests;

int64_t Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Times one request from its arrival to its answer, when logging.
class Logged {
 public:
  Logged(const char* kind, const char* path) : kind_(kind), path_(path), start_(logPath.empty() ? 0 : Now()) {}
  ~Logged() {
    if (logPath.empty()) return;
    Request r{kind_, fuse_get_context()->pid, start_, Now(), path_ ? path_ : ""};
    std::lock_guard<std::mutex> lock(logMutex);
    requests.push_back(std::move(r));
  }

 private:
  const char* kind_;
  const char* path_;
  int64_t start_;
};

void WriteLog() {
  if (logPath.empty()) return;
  FILE* out = std::fopen(logPath.c_str(), "w");
  if (!out) return;
  for (const Request& r : requests)
    std::fprintf(out, "%s %d %lld %lld %s\n", r.kind, static_cast<int>(r.thread), static_cast<long long>(r.start),
                 static_cast<long long>(r.end), r.path.c_str());
  std::fclose(out);
}

std::string Real(const char* path) { return source + path; }
void Wait() { std::this_thread::sleep_for(delay); }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  Logged log("getattr", path);
  Wait();
  return ::lstat(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

int OpenDir(const char* path, fuse_file_info* fi) {
  Logged log("opendir", path);
  Wait();
  DIR* dir = ::opendir(Real(path).c_str());
  if (!dir) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  Logged log("readdir", path);
  Wait();
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(dir);
  while (dirent* d = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = d->d_ino;
    if (!noTypes) st.st_mode = static_cast<mode_t>(DTTOIF(d->d_type));
    if (fill(buf, d->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  Logged log("open", path);
  Wait();
  int fd = ::open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  Logged log("read", path);
  ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int ReadLink(const char* path, char* buf, size_t size) {
  Logged log("readlink", path);
  Wait();
  ssize_t n = ::readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool serial = false, usage = argc < 4;
  for (int i = 4; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "serial")
      serial = true;
    else if (option == "notypes")
      noTypes = true;
    else if (option.rfind("log=", 0) == 0)
      logPath = option.substr(4);
    else
      usage = true;
  }
  if (usage) {
    std::fputs("usage: latencyfs SOURCE MOUNTPOINT DELAY_MS [serial] [notypes] [log=FILE]\n", stderr);
    return 2;
  }
  char* resolved = ::realpath(argv[1], nullptr);
  if (!resolved) return 2;
  source = resolved;
  std::free(resolved);
  delay = std::chrono::microseconds(static_cast<long>(std::atof(argv[3]) * 1000));
  if (!logPath.empty()) requests.reserve(1 << 20);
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
  int status = fuse_main(serial ? 6 : 5, args, &ops, nullptr);
  WriteLog();
  return status;
}
