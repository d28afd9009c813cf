#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace dravell {

bool IsNameBoundary(char c) { return c == '/'; }

const char* RootFolderText() { return "/"; }

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixReadableFile() override { ::close(fd_); }
  uint64_t Size() override { return size_; }
  size_t ReadAt(uint64_t offset, char* buffer, size_t length) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw OsError(std::string("read failed: ") + std::strerror(errno));
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  uint64_t size_;
};

uint32_t AttributesOf(const char* name, bool isFolder) {
  uint32_t a = isFolder ? uint32_t{kAttrDirectory} : 0u;
  if (name[0] == '.') a |= kAttrHidden;  // the POSIX convention for hidden
  return a;
}

// A lease says for certain whether anyone else has the file open; it is not
// available everywhere (network mounts, files of another owner).
enum class Lease { Taken, Busy, Unavailable };

Lease TryWriteLease(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return Lease::Taken;
  return errno == EAGAIN ? Lease::Busy : Lease::Unavailable;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool PosixFileSystem::ReadFolder(const std::string& path, Folder* parent,
                                 std::string_view name, Folder& out) {
  out.Reset(path);
  int fd;
  if (parent && parent->handle >= 0) {
    fd = ::openat(static_cast<int>(parent->handle), std::string(name).c_str(),
                  kFolderFlags | O_NOFOLLOW);
  } else if (parent) {
    fd = ::open(path.c_str(), kFolderFlags | O_NOFOLLOW);
  } else {
    fd = ::open((path + "/").c_str(), kFolderFlags);  // "" opens the root
  }
  if (fd < 0) return false;
  out.handle = fd;
  if (!ListOpenFolder(fd, out)) {
    ReleaseFolder(out);
    return false;
  }
  return true;
}

bool PosixFileSystem::ListOpenFolder(int fd, Folder& out) {
  for (;;) {
    ssize_t n = ::getdents64(fd, direntBuffer_.data(), direntBuffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t pos = 0; pos < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(direntBuffer_.data() + pos);
      pos += d->d_reclen;
      bool isFolder = d->d_type == DT_DIR;
      bool isLink = d->d_type == DT_LNK;
      struct stat st;
      if (d->d_type == DT_UNKNOWN && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isFolder = S_ISDIR(st.st_mode);  // a file system that gives no type
        isLink = S_ISLNK(st.st_mode);
      }
      // A link counts as a folder when it leads to one (it is never entered).
      if (isLink) isFolder = ::fstatat(fd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      out.Add(d->d_name, AttributesOf(d->d_name, isFolder), isLink);
    }
  }
}

void PosixFileSystem::ReleaseFolder(Folder& folder) {
  if (folder.handle >= 0) ::close(static_cast<int>(folder.handle));
  folder.handle = -1;
}

bool PosixFileSystem::Facts(const Folder& folder, size_t i, FileFacts& out) {
  struct stat st;
  int r = folder.handle >= 0
              ? ::fstatat(static_cast<int>(folder.handle), folder.NameZ(i), &st,
                          AT_SYMLINK_NOFOLLOW)
              : ::lstat((folder.Path() + '/' + folder.NameZ(i)).c_str(), &st);
  if (r != 0) return false;
  out.size = static_cast<uint64_t>(st.st_size);
  out.lastWrite = st.st_mtim.tv_sec;
  return true;
}

bool PosixFileSystem::LookUp(const std::string& path, bool& isFolder, FileFacts& facts) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  isFolder = S_ISDIR(st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    isFolder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  }
  facts.size = static_cast<uint64_t>(st.st_size);
  facts.lastWrite = st.st_mtim.tv_sec;
  return true;
}

std::unique_ptr<ReadableFile> PosixFileSystem::OpenForReading(const std::string& path) {
  // O_NONBLOCK: a FIFO or device must never stall the walk.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(st.st_size));
}

bool PosixFileSystem::DeleteFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0;  // the link alone
  if (IsWriteProtected(path, st)) return false;

  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat opened;
    Lease lease = ::fstat(fd, &opened) == 0 && SameFile(opened, st) ? TryWriteLease(fd)
                                                                     : Lease::Busy;
    if (lease != Lease::Unavailable) {
      // While the lease is held nobody else can open the file.
      bool removed = lease == Lease::Taken && ::unlink(path.c_str()) == 0;
      if (lease == Lease::Taken) ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::close(fd);
      return removed;
    }
    ::close(fd);
  }
  if (OpenElsewhere(st)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool PosixFileSystem::ToLocalTime(int64_t utcSeconds, DateTime& out) {
  std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return false;
  out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

bool IsWriteProtected(const std::string& path, const struct stat& file) {
  if ((file.st_mode & 0222) == 0) return true;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

FileSystem& SystemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace dravell
