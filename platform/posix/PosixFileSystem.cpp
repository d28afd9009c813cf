#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

namespace dravell {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK: never wait on a lease another process holds (nor on a FIFO,
// should one slip in between the type check and the open).
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::error_code Errno(int e = errno) { return {e, std::system_category()}; }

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

// A link counts as a folder when it leads to one (it is never entered).
bool LeadsToAFolder(int dirfd, const char* link) {
  struct stat st;
  return ::fstatat(dirfd, link, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

uint32_t AttributesOf(const char* name, bool isFolder) {
  uint32_t a = isFolder ? uint32_t{kAttrDirectory} : 0u;
  if (name[0] == '.') a |= kAttrHidden;  // the POSIX convention for hidden
  return a;
}

// A write lease makes this process the one the kernel signals (SIGIO) when
// another process opens the file; left at its default, that signal would
// end the program. Nothing here waits for it: the lease is checked again
// before the unlink instead.
void IgnoreLeaseBreakSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGIO, &ignore, nullptr);
    }
  });
}

// Half the descriptors the process may open, for folders kept open; the
// rest stays free for files, the window and whatever else runs.
int BudgetFromLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / 2, 6, 4100) - 4);
}

std::error_code Unlink(int dirfd, const std::string& name) {
  return ::unlinkat(dirfd, name.c_str(), 0) == 0 ? std::error_code() : Errno();
}

}  // namespace

// An open folder of a walk. The descriptor may be let go to stay within
// the budget; the folder is then opened again from its nearest open
// ancestor, one name at a time, and must still be the same folder.
struct PosixFileSystem::Open : FolderHandle {
  Open(PosixFileSystem& owner, Open* above, std::string folderPath, std::string_view nameInAbove,
       int descriptor)
      : fs(&owner), parent(above), path(std::move(folderPath)), name(nameInAbove),
        depth(above ? above->depth + 1 : 0), fd(descriptor) {}
  ~Open() override {
    if (!fs) {  // its file system is gone already
      if (fd >= 0) ::close(fd);
      return;
    }
    std::lock_guard<std::recursive_mutex> lock(fs->mutex_);
    if (fd >= 0) {
      ::close(fd);
      --fs->held_;
    }
    fs->Forget(this);
  }
  PosixFileSystem* fs;
  Open* parent;
  std::string path;
  std::string name;
  int depth;
  int fd;
  dev_t dev = 0;  // its identity, noted when it is let go
  ino_t ino = 0;
  // While in use it is never let go. Taken by other threads only under
  // the mutex, and let go of only on the walk's thread.
  std::atomic<int> pins{0};
};

// A folder descriptor for the length of one call: one a walk holds (kept
// open meanwhile) or one opened for the call alone.
class PosixFileSystem::DirRef {
 public:
  DirRef() = default;
  DirRef(const DirRef&) = delete;
  DirRef& operator=(const DirRef&) = delete;
  ~DirRef() { Reset(); }
  void Borrow(Open* folder) {
    Reset();
    borrowed_ = folder;
    ++folder->pins;
    fd_ = folder->fd;
  }
  void Own(int fd) {
    Reset();
    fd_ = fd;
    owned_ = true;
  }
  int fd() const { return fd_; }

 private:
  void Reset() {
    if (owned_) ::close(fd_);
    if (borrowed_) --borrowed_->pins;
    borrowed_ = nullptr;
    owned_ = false;
    fd_ = -1;
  }
  Open* borrowed_ = nullptr;
  bool owned_ = false;
  int fd_ = -1;
};

namespace {

int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) { return seconds * 1000000000 + nanoseconds; }

FolderStamp StampFrom(const struct statx& st, int64_t readAt) {
  FolderStamp stamp;
  stamp.known = true;
  stamp.volume = makedev(st.stx_dev_major, st.stx_dev_minor);
  stamp.index = st.stx_ino;
  stamp.lastWrite = Nanoseconds(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  stamp.changed = Nanoseconds(st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec);
  stamp.attributes = st.stx_mode;
  stamp.readAt = readAt;
  return stamp;
}

// By the wall clock, as file times are.
int64_t WallClockNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now.tv_sec, now.tv_nsec);
}

constexpr unsigned kStampMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_MTIME | STATX_CTIME;

// What opening a folder just learnt: on a share, asking again would cost
// one more round trip for the same answer.
bool StampOpened(int fd, FolderStamp& out) {
  int64_t readAt = WallClockNow();
  struct statx st;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kStampMask, &st) != 0) return false;
  out = StampFrom(st, readAt);
  return true;
}

}  // namespace

PosixFileSystem::PosixFileSystem(Options options)
    : options_(options),
      // A walk needs its start folder, the folder it is in and the one it enters.
      budget_(std::max(3, options.folderBudget > 0 ? options.folderBudget : BudgetFromLimit())) {
  IgnoreLeaseBreakSignal();
}

PosixFileSystem::~PosixFileSystem() {
  // Folders that outlive their file system can no longer be reopened.
  for (Open* o : held_folders_.All()) {
    o->parent = nullptr;
    o->fs = nullptr;
  }
}

int PosixFileSystem::HeldFolders() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return held_;
}

std::error_code PosixFileSystem::ReadFolder(const std::string& path, Folder& out) {
  Reset(out, path);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    MakeRoom();
    ++held_;  // the descriptor it will hold counts from now
  }
  int fd = OpenAt(AT_FDCWD, path.c_str(), kFolderFlags);  // a start folder may be a link
  if (fd < 0) {
    std::error_code e = Errno();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    --held_;
    return e;
  }
  SetOnAShare(out, options_.asOnAShare || IsRemoteFileSystem(fd));
  if (auto e = Track(out, nullptr, {}, fd, true)) return e;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  held_folders_.NoteStartFolder(path);
  return {};
}

// Reading a subfolder may happen on any thread: the parent is pinned
// under the mutex, and the descriptor the subfolder will hold counted,
// before the open and the listing run unlocked.
std::error_code PosixFileSystem::ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                               ReadOptions how) {
  Reset(out, JoinPath(parent.Path(), name));
  SetOnAShare(out, parent.OnAShare());
  auto* above = static_cast<Open*>(HandleOf(parent));
  if (!above) return Errno(EBADF);
  int base;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (how.spareOnly) {
      // Never makes the walk let go of a folder: spare descriptors only,
      // half the budget at most, so that the walk's own path keeps the rest.
      if (above->fd < 0 || held_ + 1 > budget_ / 2) return Errno(EMFILE);
    } else if (auto e = EnsureOpen(above)) {
      return e;
    }
    ++above->pins;
    if (!how.spareOnly) MakeRoom();
    ++held_;
    base = above->fd;
  }
  int fd = OpenAt(base, std::string(name).c_str(), kFolderFlags | O_NOFOLLOW, !how.spareOnly);
  std::error_code e = fd < 0 ? Errno() : Track(out, above, name, fd, how.stamp);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (fd < 0) --held_;
  --above->pins;
  return e;
}

// Lists the folder just opened and holds it. Its descriptor was counted
// before the open; a failure closes it and takes the count back.
std::error_code PosixFileSystem::Track(Folder& out, Open* parent, std::string_view name, int fd,
                                       bool stamp) {
  FolderStamp noted;
  std::error_code e;
  try {
    if (stamp && !StampOpened(fd, noted)) e = Errno();
    if (!e) e = List(fd, out);
  } catch (const std::bad_alloc&) {
    e = Errno(ENOMEM);
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (e) {
    ::close(fd);
    --held_;
    return e;
  }
  SetStamp(out, noted);
  auto open = std::make_unique<Open>(*this, parent, out.Path(), name, fd);
  held_folders_.Add(open.get());
  SetHandle(out, std::move(open));
  return {};
}

std::error_code PosixFileSystem::List(int fd, Folder& out) {
  static thread_local std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return {};
    for (ssize_t pos = 0; pos < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buffer.data() + pos);
      pos += d->d_reclen;
      bool isFolder = d->d_type == DT_DIR;
      bool isLink = d->d_type == DT_LNK;
      struct stat st;
      if (d->d_type == DT_UNKNOWN && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isFolder = S_ISDIR(st.st_mode);  // a file system that gives no type
        isLink = S_ISLNK(st.st_mode);
      }
      if (isLink) isFolder = LeadsToAFolder(fd, d->d_name);
      AddEntry(out, d->d_name, AttributesOf(d->d_name, isFolder), isLink);
    }
  }
}

// One look-up of the name in its folder: on a share its answer carries the
// times, which need not be asked again. Any thread: it never opens the
// parent again, and fails where that was let go.
std::error_code PosixFileSystem::StampOf(Folder& parent, std::string_view name, FolderStamp& out) {
  auto* above = static_cast<Open*>(HandleOf(parent));
  if (!above) return Errno(EBADF);
  int base;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (above->fd < 0) return Errno(EBADF);
    ++above->pins;
    base = above->fd;
  }
  int64_t readAt = WallClockNow();
  struct statx st;
  std::error_code e;
  if (::statx(base, std::string(name).c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kStampMask, &st) != 0)
    e = Errno();
  else if (!S_ISDIR(st.stx_mode))
    e = Errno(ENOTDIR);
  else
    out = StampFrom(st, readAt);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  --above->pins;
  return e;
}

// Where its links lead may have changed, though the folder did not.
void PosixFileSystem::Refresh(Folder& folder) {
  auto* open = static_cast<Open*>(HandleOf(folder));
  if (!open) return;
  DirRef self;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (EnsureOpen(open)) return;
    self.Borrow(open);
  }
  for (size_t i = 0; i < folder.Count(); ++i)
    if (folder.IsLink(i))
      SetAttributes(folder, i, AttributesOf(folder.NameZ(i), LeadsToAFolder(self.fd(), folder.NameZ(i))));
}

// Under the mutex, on the walk's thread.
std::error_code PosixFileSystem::EnsureOpen(Open* folder) {
  if (folder->fd >= 0) return {};
  std::vector<Open*> closed;
  Open* above = folder;
  for (; above && above->fd < 0; above = above->parent) closed.push_back(above);
  if (!above) return Errno(EBADF);
  DirRef base;
  base.Borrow(above);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    Open* o = *it;
    MakeRoom();
    int fd = OpenAt(base.fd(), o->name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) return Errno();
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != o->dev || st.st_ino != o->ino) {
      ::close(fd);
      return FsErrc::FolderChanged;
    }
    o->fd = fd;
    ++held_;
    base.Borrow(o);
  }
  return {};
}

// Opens a file for reading. A file server that holds a kernel lease on a
// file in use (smbd with kernel oplocks) makes the open fail at once while
// the lease is being broken: try again for about a second in all.
int PosixFileSystem::OpenFileWaitingOutALease(int dirfd, const char* name) {
  int waitedMs = 0;
  for (int pauseMs = 10;; pauseMs *= 2) {
    int fd = OpenAt(dirfd, name, kFileFlags);
    if (fd >= 0 || errno != EWOULDBLOCK || waitedMs >= 1000) return fd;
    pauseMs = std::min(pauseMs, 1000 - waitedMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    waitedMs += pauseMs;
  }
}

int PosixFileSystem::OpenAt(int dirfd, const char* name, int flags, bool mayLetGo) {
  for (;;) {
    int fd = ::openat(dirfd, name, flags);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    // Out of descriptors: folders can be opened again later, so let one go.
    if (mayLetGo && (errno == EMFILE || errno == ENFILE)) {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (ReleaseOne()) continue;
      errno = EMFILE;
    }
    return -1;
  }
}

// Under the mutex, on the walk's thread, as is letting one go.
void PosixFileSystem::MakeRoom() {
  while (held_ >= budget_ && ReleaseOne()) {
  }
}

// Lets go of the open folder nearest the top of its walk: the walk comes
// back to the deep ones first. A start folder is never let go (it was
// opened by its text, which may have changed since).
bool PosixFileSystem::ReleaseOne() {
  Open* pick = nullptr;
  for (Open* o : held_folders_.All())
    if (o->fd >= 0 && o->depth > 0 && o->parent && o->pins == 0 && (!pick || o->depth < pick->depth))
      pick = o;
  if (!pick) return false;
  // What it must still be when it is opened again.
  struct stat st;
  if (::fstat(pick->fd, &st) != 0) return false;
  pick->dev = st.st_dev;
  pick->ino = st.st_ino;
  ::close(pick->fd);
  pick->fd = -1;
  --held_;
  return true;
}

void PosixFileSystem::Forget(Open* folder) {
  held_folders_.Forget(folder);
  for (Open* o : held_folders_.All())
    if (o->parent == folder) o->parent = nullptr;
}

// The folder that holds `path`, as the walk holds it, or reached one name
// at a time from the nearest folder the walk holds or last started from.
// Only a path outside all of them is opened as its text says.
std::error_code PosixFileSystem::Resolve(std::string_view path, DirRef& dir, std::string& name) {
  if (NamesFolderItself(path)) return Errno(EISDIR);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string_view folder = FolderPart(path);
  name.assign(NamePart(path));
  if (Open* o = held_folders_.Holding(folder)) {
    if (auto e = EnsureOpen(o)) return e;
    dir.Borrow(o);
    return {};
  }
  std::string_view rest;
  if (Open* o = held_folders_.NearestAbove(folder, rest)) {
    if (auto e = EnsureOpen(o)) return e;
    DirRef base;
    base.Borrow(o);
    return Descend(base.fd(), rest, dir);
  }
  if (const std::string* start = held_folders_.StartAbove(folder, rest)) {
    int fd = OpenAt(AT_FDCWD, start->c_str(), kFolderFlags);
    if (fd < 0) return Errno();
    DirRef base;
    base.Own(fd);
    return Descend(base.fd(), rest, dir);
  }
  int fd = OpenAt(AT_FDCWD, folder.empty() ? "." : std::string(folder).c_str(), kFolderFlags);
  if (fd < 0) return Errno();
  dir.Own(fd);
  return {};
}

std::error_code PosixFileSystem::Descend(int from, std::string_view rest, DirRef& dir) {
  int current;
  while ((current = ::fcntl(from, F_DUPFD_CLOEXEC, 0)) < 0 && (errno == EMFILE || errno == ENFILE) &&
         ReleaseOne()) {
  }
  if (current < 0) return Errno();
  dir.Own(current);
  for (size_t start = 0; start < rest.size();) {
    size_t end = std::min(rest.find('/', start), rest.size());
    std::string part(rest.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return Errno(EXDEV);  // never climb out of the tree
    int next = OpenAt(dir.fd(), part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0) return Errno();
    dir.Own(next);
  }
  return {};
}

std::error_code PosixFileSystem::Facts(const Folder& folder, size_t i, FileFacts& out) {
  if (const FileFacts* listed = folder.ListedFacts(i)) {
    out = *listed;
    return {};
  }
  auto* open = static_cast<Open*>(HandleOf(folder));
  if (!open) return Errno(EBADF);
  DirRef dir;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (auto e = EnsureOpen(open)) return e;
    dir.Borrow(open);
  }
  struct stat st;
  if (::fstatat(dir.fd(), folder.NameZ(i), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  out.size = static_cast<uint64_t>(st.st_size);
  out.lastWrite = st.st_mtim.tv_sec;
  return {};
}

std::error_code PosixFileSystem::LookUp(const std::string& path, EntryKind& kind) {
  if (NamesFolderItself(path)) {
    kind = EntryKind::Folder;
    return {};
  }
  // Absent only when the folder itself says it has no such entry: a folder
  // that can't be reached (moved away, replaced) proves nothing.
  DirRef dir;
  std::string name;
  if (auto e = Resolve(path, dir, name)) return e;
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Errno();
    kind = EntryKind::Absent;
    return {};
  }
  bool folder = S_ISDIR(st.st_mode);
  struct stat target;
  if (S_ISLNK(st.st_mode))
    folder = ::fstatat(dir.fd(), name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
  kind = folder ? EntryKind::Folder : EntryKind::File;
  return {};
}

std::unique_ptr<ReadableFile> PosixFileSystem::OpenForReading(const std::string& path,
                                                              std::error_code& error) {
  DirRef dir;
  std::string name;
  if ((error = Resolve(path, dir, name))) return nullptr;
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error = Errno();
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? Errno(EISDIR) : make_error_code(FsErrc::NotRegularFile);
    return nullptr;
  }
  int fd = OpenFileWaitingOutALease(dir.fd(), name.c_str());
  if (fd < 0) {
    error = Errno();
    return nullptr;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    error = FsErrc::NotRegularFile;
    return nullptr;
  }
  error.clear();
  return std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(opened.st_size));
}

std::error_code PosixFileSystem::RemoveFile(const std::string& path) {
  return Remove(path, Removal::Delete);
}

std::error_code PosixFileSystem::CheckRemovable(const std::string& path) {
  return Remove(path, Removal::CheckOnly);
}

namespace {

// The last step of a delete: the unlink itself, or, for a check, nothing.
std::error_code UnlinkUnlessChecking(int dirfd, const std::string& name, bool checking) {
  return checking ? std::error_code() : Unlink(dirfd, name);
}

}  // namespace

std::error_code PosixFileSystem::Remove(const std::string& path, Removal how) {
  bool checking = how == Removal::CheckOnly;
  DirRef dir;
  std::string name;
  if (auto e = Resolve(path, dir, name)) return e;
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  if (S_ISDIR(st.st_mode)) return Errno(EISDIR);
  // The link alone, not its target.
  if (S_ISLNK(st.st_mode)) return UnlinkUnlessChecking(dir.fd(), name, checking);
  if (!S_ISREG(st.st_mode)) return FsErrc::NotRegularFile;
  // What rm calls write-protected: no write bit at all, or none this user has.
  if ((st.st_mode & 0222) == 0 ||
      (::faccessat(dir.fd(), name.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
    return FsErrc::WriteProtected;
  // On a share the server knows who holds the file, and our own open
  // (needed for a lease) would make it refuse the delete.
  if (IsRemoteFileSystem(dir.fd()))
    return checking ? make_error_code(FsErrc::CannotCheck) : Unlink(dir.fd(), name);
  return RemoveRegular(dir.fd(), name, st, path, how);
}

// A write lease tells for certain whether anyone else has the file open
// (it is refused while anyone has) and keeps everyone out until it is let
// go; the file is unlinked while it is held. Where no lease can be had, the
// /proc check decides, and an incomplete check keeps the file.
std::error_code PosixFileSystem::RemoveRegular(int dirfd, const std::string& name,
                                               const struct stat& st, const std::string& path,
                                               Removal how) {
  bool checking = how == Removal::CheckOnly;
  int fd = OpenAt(dirfd, name.c_str(), kFileFlags);
  if (fd < 0 && errno == EWOULDBLOCK) return FsErrc::InUse;  // someone else's lease
  if (fd < 0 && errno != EACCES) return Errno();
  if (fd >= 0) {
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
      ::close(fd);
      return FsErrc::InUse;  // replaced under our eyes
    }
    if (options_.leases && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
      if (whileLeaseHeld) whileLeaseHeld(path);
      // A lease being broken means someone opened the file meanwhile.
      bool intact = ::fcntl(fd, F_GETLEASE) == F_WRLCK;
      std::error_code e =
          intact ? UnlinkUnlessChecking(dirfd, name, checking) : make_error_code(FsErrc::InUse);
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::close(fd);
      return e;
    }
    int why = errno;
    ::close(fd);
    if (options_.leases && why == EAGAIN) return FsErrc::InUse;
  }
  switch (FindHolders(st)) {
    case Holders::Some: return FsErrc::InUse;
    case Holders::Unknown: return FsErrc::CannotCheck;
    case Holders::None: break;
  }
  return UnlinkUnlessChecking(dirfd, name, checking);
}

// On a share only the server knows who holds a file; here /proc tells of
// this machine's processes, and Samba's report of the clients its file
// server serves the file to.
std::vector<FileHolder> PosixFileSystem::WhoHolds(const std::string& path) {
  DirRef dir;
  std::string name;
  if (Resolve(path, dir, name)) return {};
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      IsRemoteFileSystem(dir.fd()))
    return {};
  std::vector<FileHolder> holders = NameHolders(st);
  samba_.Name(st.st_dev, st.st_ino, name, holders);
  return holders;
}

FileSystem& SystemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace dravell
