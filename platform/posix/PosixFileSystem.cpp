#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace dravell {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
void CloseFd(FolderTree::Handle h) { ::close(Fd(h)); }

class PosixReadableFile : public ReadableFile {
  static constexpr size_t kMostAtOnce = size_t{1} << 30;  // below what one read may move

 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { ::close(fd_); }
  size_t ReadAt(uint64_t offset, char* buffer, size_t length) override {
    return ReadInParts(offset, buffer, length, kMostAtOnce, [this](uint64_t at, char* to, size_t want) {
      for (;;) {
        ssize_t n = ::pread(fd_, to, want, static_cast<off_t>(at));
        if (n >= 0) return static_cast<size_t>(n);
        // Thrown here, caught in ReadText (errc::io_error) or in SearchRun::Run (the error box).
        if (errno != EINTR) throw OsError("read failed: " + std::generic_category().message(errno));
      }
    });
  }

 private:
  int fd_;
};

// The kind of what `name` names now. The name is looked up as always (on a
// share, a round trip that also brings the entry's attributes), but what
// it names is never asked again: a file never becomes a folder, only a
// name can come to name another. Asked again, as a plain stat does where
// attributes are cached for no time, it would cost a second round trip
// per entry for the same answer.
std::error_code KindOf(int dirfd, const char* name, int flags, mode_t& kind) {
  struct statx st;
  if (::statx(dirfd, name, flags | AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) return Errno();
  kind = st.stx_mode & S_IFMT;
  return {};
}

// What `fd` was opened on is a regular file. Its kind is what the look-up
// that opened it brought: a file's kind never changes, so it is not asked
// of the server again.
std::error_code CheckRegular(int fd) {
  mode_t kind;
  if (auto e = KindOf(fd, "", AT_EMPTY_PATH, kind)) return e;
  if (S_ISREG(kind)) return {};
  return S_ISDIR(kind) ? Errno(EISDIR) : make_error_code(FsErrc::NotRegularFile);
}

// A link counts as a folder when it leads to one (it is never entered);
// one whose target can't be looked up, as a file.
bool LeadsToAFolder(int dirfd, const char* link) {
  mode_t kind;
  return !KindOf(dirfd, link, 0, kind) && S_ISDIR(kind);
}

// An entry the listing gave no type of (isLink false), or a link: whether
// it is a folder, or leads to one, and whether it is a link. One that
// can't be looked up stays as it was.
void LookUpKind(int dirfd, const char* name, bool& isFolder, bool& isLink) {
  mode_t kind;
  if (!isLink && !KindOf(dirfd, name, AT_SYMLINK_NOFOLLOW, kind)) {
    isFolder = S_ISDIR(kind);
    isLink = S_ISLNK(kind);
  }
  if (isLink) isFolder = LeadsToAFolder(dirfd, name);
}

uint32_t AttributesOf(const char* name, bool isFolder) {
  uint32_t a = isFolder ? uint32_t{kAttrDirectory} : 0u;
  if (name[0] == '.') a |= kAttrHidden;  // the POSIX convention for hidden
  return a;
}

// Half the descriptors the process may open, for folders kept open; the
// rest stays free for files, the window and whatever else runs.
int BudgetFromLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / 2, 6, 4100) - 4);
}

int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) { return seconds * 1000000000 + nanoseconds; }

// By the wall clock, as file times are.
int64_t WallClockNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now.tv_sec, now.tv_nsec);
}

constexpr unsigned kStampMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME | STATX_CTIME;

// AT_STATX_DONT_SYNC: what the look-up or the open just learnt; on a share,
// asking again would cost one more round trip for the same answer.
std::error_code Stamp(int dirfd, const char* name, int flags, FolderStamp& out) {
  int64_t readAt = WallClockNow();
  struct statx st;
  if (::statx(dirfd, name, flags | AT_STATX_DONT_SYNC, kStampMask, &st) != 0) return Errno();
  if (!S_ISDIR(st.stx_mode)) return Errno(ENOTDIR);
  out.known = true;
  out.volume = makedev(st.stx_dev_major, st.stx_dev_minor);
  out.index = st.stx_ino;
  out.lastWrite = Nanoseconds(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  out.changed = Nanoseconds(st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec);
  out.attributes = st.stx_mode;
  out.readAt = readAt;
  return {};
}

std::error_code OpenRetrying(int dirfd, const char* name, int flags, int& fd) {
  int opened;
  do {
    opened = ::openat(dirfd, name, flags);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return Errno();
  fd = opened;
  return {};
}

}  // namespace

PosixFileSystem::PosixFileSystem(Options options)
    : FolderTree(options.folderBudget > 0 ? options.folderBudget : BudgetFromLimit(), CloseFd),
      options_(options) {
  PrepareForLeases();
}

std::error_code PosixFileSystem::OpenStartFolder(const std::string& path, Handle& out) {
  int fd;
  if (auto e = OpenRetrying(AT_FDCWD, path.c_str(), kFolderFlags, fd)) return e;  // a start folder may be a link
  out = fd;
  return {};
}

std::error_code PosixFileSystem::OpenFolderIn(Handle dir, std::string_view name, Handle& out) {
  int fd;
  if (auto e = OpenRetrying(Fd(dir), std::string(name).c_str(), kFolderFlags | O_NOFOLLOW, fd)) return e;
  out = fd;
  return {};
}

std::error_code PosixFileSystem::DuplicateFolderHandle(Handle h, Handle& out) {
  int fd = ::fcntl(Fd(h), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Errno();
  out = fd;
  return {};
}

std::error_code PosixFileSystem::StampOpenFolder(Handle h, FolderStamp& out) {
  return Stamp(Fd(h), "", AT_EMPTY_PATH, out);
}

std::error_code PosixFileSystem::StampFolderIn(Handle dir, std::string_view name, FolderStamp& out) {
  return Stamp(Fd(dir), std::string(name).c_str(), AT_SYMLINK_NOFOLLOW, out);
}

// A folder whose file system can't be told is walked as a local one.
bool PosixFileSystem::IsOnAShare(Handle start, const std::string& path) {
  (void)path;
  if (options_.asOnAShare) return true;
  bool remote = false;
  IsRemoteFileSystem(Fd(start), remote);
  return remote;
}

std::error_code PosixFileSystem::ListFolder(Handle h, Folder& out, bool typesLater) {
  static thread_local std::vector<char> buffer(size_t{64} * 1024);
  int fd = Fd(h);
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return {};
    // A record is its name and about 20 bytes more; names are shorter.
    Reserve(out, static_cast<size_t>(n) / 2, static_cast<size_t>(n) / 24 + 1);
    for (ssize_t pos = 0; pos < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buffer.data() + pos);
      pos += d->d_reclen;
      bool isFolder = d->d_type == DT_DIR;
      bool isLink = d->d_type == DT_LNK;
      bool known = d->d_type != DT_UNKNOWN && !isLink;  // a file system that gives no type
      if (!known && typesLater) {
        AddUntypedEntry(out, d->d_name, AttributesOf(d->d_name, false), isLink);
        continue;
      }
      if (!known) LookUpKind(fd, d->d_name, isFolder, isLink);
      AddEntry(out, d->d_name, AttributesOf(d->d_name, isFolder), isLink);
    }
  }
}

void PosixFileSystem::TypeEntryIn(Handle dir, Folder& folder, size_t i) {
  bool isFolder = false;
  bool isLink = folder.IsLink(i);
  LookUpKind(Fd(dir), folder.NameZ(i), isFolder, isLink);
  SetType(folder, i, AttributesOf(folder.NameZ(i), isFolder), isLink);
}

// Where its links lead may have changed, though the folder did not.
void PosixFileSystem::Refresh(Folder& folder) {
  DirRef self(*this);
  if (Borrow(folder, self)) return;
  for (size_t i = 0; i < folder.Count(); ++i)
    if (folder.IsLink(i))
      SetAttributes(folder, i, AttributesOf(folder.NameZ(i), LeadsToAFolder(Fd(self.get()), folder.NameZ(i))));
}

// Opens a file for reading. A file server that holds a kernel lease on a
// file in use (smbd with kernel oplocks) makes the open fail at once while
// the lease is being broken: try again for about a second in all.
std::error_code PosixFileSystem::OpenFileWaitingOutALease(int dirfd, const char* name, int flags, int& fd) {
  int waitedMs = 0;
  for (int pauseMs = 10;; pauseMs *= 2) {
    std::error_code e = OpenFileAt(dirfd, name, flags, fd);
    if (e != std::errc::operation_would_block || waitedMs >= 1000) return e;
    pauseMs = std::min(pauseMs, 1000 - waitedMs);
    if (pauseForALease)
      pauseForALease(std::chrono::milliseconds(pauseMs));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    waitedMs += pauseMs;
  }
}

std::error_code PosixFileSystem::OpenFileAt(int dirfd, const char* name, int flags, int& fd) {
  for (;;) {
    std::error_code e = OpenRetrying(dirfd, name, flags, fd);
    // Out of descriptors: folders can be opened again later, so let one go.
    bool outOfDescriptors = e == std::errc::too_many_files_open || e == std::errc::too_many_files_open_in_system;
    if (outOfDescriptors && LetOneGo()) continue;
    return e;
  }
}

std::error_code PosixFileSystem::FileFactsIn(Handle dir, std::string_view name, FileFacts& out) {
  struct stat st;
  if (::fstatat(Fd(dir), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  out.size = static_cast<uint64_t>(st.st_size);
  out.lastWrite = st.st_mtim.tv_sec;
  return {};
}

std::error_code PosixFileSystem::EntryKindIn(Handle dir, std::string_view name, EntryKind& out) {
  std::string nameZ(name);
  mode_t found;
  if (auto e = KindOf(Fd(dir), nameZ.c_str(), AT_SYMLINK_NOFOLLOW, found)) {
    if (e != std::errc::no_such_file_or_directory) return e;
    out = EntryKind::Absent;
    return {};
  }
  bool folder = S_ISDIR(found) || (S_ISLNK(found) && LeadsToAFolder(Fd(dir), nameZ.c_str()));
  out = folder ? EntryKind::Folder : EntryKind::File;
  return {};
}

// Only a regular file is ever opened for reading. The name is first opened
// as a path only (O_PATH: no device's or FIFO's open runs, no lease is
// broken) and what it names checked; then that very file is opened for
// reading through /proc/self/fd, so that no swap of names in between can
// slip another in. This also spares a round trip on a share: the name is
// looked up once, not at the check and again at the open. Where /proc is
// not there, the name is opened again and the open file checked.
std::error_code PosixFileSystem::OpenFileIn(Handle dir, std::string_view name, bool ahead,
                                            std::unique_ptr<ReadableFile>& out) {
  std::string nameZ(name);
  int found;
  if (auto e = OpenAsAllowed(Fd(dir), nameZ.c_str(), kPathFlags, ahead, found)) return e;
  if (auto e = CheckRegular(found)) {
    ::close(found);
    return e;
  }
  std::string itself = "/proc/self/fd/" + std::to_string(found);
  int fd;
  std::error_code e = OpenAsAllowed(AT_FDCWD, itself.c_str(), kReopenFlags, ahead, fd);
  if (e == std::errc::no_such_file_or_directory) e = OpenAsAllowed(Fd(dir), nameZ.c_str(), kFileFlags, ahead, fd);
  ::close(found);
  if (e) return e;
  if ((e = CheckRegular(fd))) {
    ::close(fd);
    return e;
  }
  out = std::make_unique<PosixReadableFile>(fd);
  return {};
}

// Ahead of the walk, a file is opened with spare descriptors only and never
// waits on a lease; the walk's own thread may do both (an open as a path
// only breaks no lease, so it never waits).
std::error_code PosixFileSystem::OpenAsAllowed(int dirfd, const char* name, int flags, bool ahead, int& fd) {
  return ahead ? OpenRetrying(dirfd, name, flags, fd) : OpenFileWaitingOutALease(dirfd, name, flags, fd);
}

std::error_code PosixFileSystem::RemoveFile(const std::string& path) {
  return Remove(path, Removal::Delete);
}

std::error_code PosixFileSystem::CheckRemovable(const std::string& path) {
  return Remove(path, Removal::CheckOnly);
}

// On a share only the server knows who holds a file; here /proc tells of
// this machine's processes, and Samba's report of the clients its file
// server serves the file to (within limits of its own, kept across runs).
HolderAnswer PosixFileSystem::WhoHolds(const std::string& path, HolderQuestions& questions) {
  (void)questions;
  DirRef dir(*this);
  std::string name;
  if (Resolve(path, dir, name)) return {};
  struct stat st;
  if (::fstatat(Fd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
  // Where the file system can't be told, /proc is asked all the same.
  bool remote = false;
  IsRemoteFileSystem(Fd(dir.get()), remote);
  if (remote) return {};
  HolderAnswer answer;
  answer.holders = NameHolders(st);
  samba_.Name(st.st_dev, st.st_ino, name, answer.holders);
  return answer;
}

FileSystem& SystemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace dravell
