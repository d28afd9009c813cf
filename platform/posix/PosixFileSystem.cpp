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

// What an open folder is, from what opening it just learnt: on a share,
// asking again would cost one more round trip for the same answer.
bool StatOpened(int fd, struct stat& out) {
  struct statx now;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME,
              &now) != 0)
    return false;
  out.st_mode = now.stx_mode;
  out.st_dev = makedev(now.stx_dev_major, now.stx_dev_minor);
  out.st_ino = now.stx_ino;
  out.st_mtim = {static_cast<time_t>(now.stx_mtime.tv_sec), static_cast<long>(now.stx_mtime.tv_nsec)};
  out.st_ctim = {static_cast<time_t>(now.stx_ctime.tv_sec), static_cast<long>(now.stx_ctime.tv_nsec)};
  return true;
}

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
    if (fd >= 0) ::close(fd);
    if (!fs) return;  // its file system is gone already
    if (fd >= 0) --fs->held_;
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
  int pins = 0;  // while in use, it is never let go
  bool remote = false;  // on a network or FUSE file system
  // Read ahead of the walk: what it was then, to tell whether it changed
  // before the walk reached it.
  bool readAhead = false;
  struct timespec mtime {}, ctime {};
  struct timespec readAt {};  // by the wall clock, as file times are
};

// A subfolder read ahead of the walk. Run, on a worker thread, touches only
// this object and the parent's descriptor, which the pin keeps open; all
// the rest happens on the walk's thread.
class PosixFileSystem::AheadRead : public FolderRead {
 public:
  AheadRead(PosixFileSystem& fs, Open& parent, std::string_view name)
      : fs_(fs), parent_(parent), parentFd_(parent.fd), name_(name) {
    ++parent_.pins;
    ++fs_.held_;  // the descriptor it will hold counts from now
    Reset(listing_, JoinPath(parent.path, name));
  }
  ~AheadRead() override {
    if (fd_ >= 0) ::close(fd_);
    if (counted_) --fs_.held_;
    --parent_.pins;
  }

  void Run() override {
    int fd;
    do {
      fd = ::openat(parentFd_, name_.c_str(), kFolderFlags | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error_ = Errno();
      return;
    }
    ::clock_gettime(CLOCK_REALTIME, &readAt_);
    if (!StatOpened(fd, st_)) {
      error_ = Errno();
    } else {
      try {
        static thread_local std::vector<char> buffer(64 * 1024);
        error_ = List(fd, listing_, buffer);
      } catch (const std::bad_alloc&) {
        error_ = Errno(ENOMEM);
      }
    }
    if (error_) {
      ::close(fd);
      return;
    }
    fd_ = fd;
  }

 private:
  friend class PosixFileSystem;
  PosixFileSystem& fs_;
  Open& parent_;
  int parentFd_;
  std::string name_;
  Folder listing_;
  std::error_code error_;
  int fd_ = -1;
  bool counted_ = true;
  struct stat st_ {};
  struct timespec readAt_ {};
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

std::error_code PosixFileSystem::ReadFolder(const std::string& path, Folder& out) {
  Reset(out, path);
  MakeRoom();
  int fd = OpenAt(AT_FDCWD, path.c_str(), kFolderFlags);  // a start folder may be a link
  if (fd < 0) return Errno();
  if (auto e = Track(out, nullptr, {}, fd)) return e;
  held_folders_.NoteStartFolder(path);
  return {};
}

std::error_code PosixFileSystem::ReadSubfolder(Folder& parent, std::string_view name, Folder& out) {
  Reset(out, JoinPath(parent.Path(), name));
  auto* above = static_cast<Open*>(HandleOf(parent));
  if (!above) return Errno(EBADF);
  if (auto e = EnsureOpen(above)) return e;
  DirRef base;
  base.Borrow(above);
  MakeRoom();
  int fd = OpenAt(base.fd(), std::string(name).c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0) return Errno();
  return Track(out, above, name, fd);
}

std::error_code PosixFileSystem::Track(Folder& out, Open* parent, std::string_view name, int fd) {
  if (std::error_code e = List(fd, out, direntBuffer_)) {
    ::close(fd);
    return e;
  }
  auto open = std::make_unique<Open>(*this, parent, out.Path(), name, fd);
  open->remote = parent ? parent->remote : options_.asOnAShare || IsRemoteFileSystem(fd);
  held_folders_.Add(open.get());
  ++held_;
  SetHandle(out, std::move(open));
  return {};
}

std::error_code PosixFileSystem::List(int fd, Folder& out, std::vector<char>& buffer) {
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

int PosixFileSystem::ReadAheadWidth(const Folder& start) {
  auto* open = static_cast<Open*>(HandleOf(start));
  if (!open) return 0;
  return SuggestedReadAhead(open->remote);
}

std::unique_ptr<FolderRead> PosixFileSystem::BeginSubfolderRead(Folder& parent,
                                                                std::string_view name) {
  auto* above = static_cast<Open*>(HandleOf(parent));
  // Reading ahead never makes the walk let go of a folder: it takes spare
  // descriptors only, half the budget at most, so that the walk's own path
  // keeps the rest.
  if (!above || held_ + 1 > budget_ / 2 || EnsureOpen(above)) return nullptr;
  return std::make_unique<AheadRead>(*this, *above, name);
}

std::error_code PosixFileSystem::EndSubfolderRead(std::unique_ptr<FolderRead> read, Folder& out) {
  auto& r = static_cast<AheadRead&>(*read);
  if (r.error_) {
    Reset(out, r.listing_.Path());
    return r.error_;
  }
  out = std::move(r.listing_);
  auto open = std::make_unique<Open>(*this, &r.parent_, out.Path(), r.name_, r.fd_);
  r.fd_ = -1;
  r.counted_ = false;  // the open folder counts it now
  open->remote = r.parent_.remote;
  open->readAhead = true;
  open->dev = r.st_.st_dev;
  open->ino = r.st_.st_ino;
  open->mtime = r.st_.st_mtim;
  open->ctime = r.st_.st_ctim;
  open->readAt = r.readAt_;
  held_folders_.Add(open.get());
  SetHandle(out, std::move(open));
  return {};
}

namespace {

int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// File times tick coarsely (a few milliseconds here, two seconds on FAT):
// a folder changed within that long before it was read may change again
// without its times showing it, so its times prove nothing.
bool ChangedJustBefore(const struct timespec& changed, const struct timespec& read) {
  constexpr int64_t kTick = int64_t{2} * 1000000000;
  return Nanoseconds(read) - Nanoseconds(changed) < kTick;
}

constexpr unsigned kStateMask = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME;

// One look-up of a name in a folder: its answer carries the times, which on
// a share need not be asked again.
bool LookUpState(int dirfd, const char* name, struct statx& out) {
  return ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kStateMask, &out) == 0;
}

}  // namespace

// The look-up that tells whether a subfolder is still the one read, made
// on a worker: pinned, its parent's descriptor stays open meanwhile.
class PosixFileSystem::AheadCheck : public FolderRead {
 public:
  AheadCheck(Open& parent, std::string_view name) : parent_(parent), parentFd_(parent.fd), name_(name) {
    ++parent_.pins;
  }
  ~AheadCheck() override { --parent_.pins; }
  void Run() override { found_ = LookUpState(parentFd_, name_.c_str(), state_); }

 private:
  friend class PosixFileSystem;
  Open& parent_;
  int parentFd_;
  std::string name_;
  bool found_ = false;
  struct statx state_ {};
};

std::unique_ptr<FolderRead> PosixFileSystem::BeginSubfolderCheck(Folder& parent, std::string_view name,
                                                                 Folder& read) {
  auto* above = static_cast<Open*>(HandleOf(parent));
  auto* mine = static_cast<Open*>(HandleOf(read));
  // Made on arrival, locally, where it is a look-up in memory.
  if (!above || !mine || !mine->remote || EnsureOpen(above)) return nullptr;
  return std::make_unique<AheadCheck>(*above, name);
}

bool PosixFileSystem::StillSubfolder(Folder& parent, std::string_view name, Folder& read,
                                     FolderRead* checked) {
  auto* above = static_cast<Open*>(HandleOf(parent));
  auto* mine = static_cast<Open*>(HandleOf(read));
  if (!above || !mine || !mine->readAhead || mine->parent != above) return false;
  if (ChangedJustBefore(mine->mtime, mine->readAt) || ChangedJustBefore(mine->ctime, mine->readAt))
    return false;
  // The same folder, and none of its entries added, removed or renamed,
  // nor its permissions changed, since it was listed.
  struct statx now;
  if (auto* ahead = static_cast<AheadCheck*>(checked)) {
    if (&ahead->parent_ != above || ahead->name_ != name || !ahead->found_) return false;
    now = ahead->state_;
  } else {
    if (EnsureOpen(above)) return false;
    DirRef dir;
    dir.Borrow(above);
    if (!LookUpState(dir.fd(), std::string(name).c_str(), now)) return false;
  }
  auto same = [](const struct statx_timestamp& t, const struct timespec& then) {
    return t.tv_sec == then.tv_sec && t.tv_nsec == static_cast<uint32_t>(then.tv_nsec);
  };
  if (!S_ISDIR(now.stx_mode) || makedev(now.stx_dev_major, now.stx_dev_minor) != mine->dev ||
      now.stx_ino != mine->ino || !same(now.stx_mtime, mine->mtime) || !same(now.stx_ctime, mine->ctime))
    return false;
  // Where its links lead may have changed, though the folder did not.
  if (EnsureOpen(mine)) return false;
  DirRef self;
  self.Borrow(mine);
  for (size_t i = 0; i < read.Count(); ++i)
    if (read.IsLink(i))
      SetAttributes(read, i, AttributesOf(read.NameZ(i), LeadsToAFolder(self.fd(), read.NameZ(i))));
  return true;
}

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

int PosixFileSystem::OpenAt(int dirfd, const char* name, int flags) {
  for (;;) {
    int fd = ::openat(dirfd, name, flags);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    // Out of descriptors: folders can be opened again later, so let one go.
    if ((errno == EMFILE || errno == ENFILE) && ReleaseOne()) continue;
    return -1;
  }
}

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
  if (auto e = EnsureOpen(open)) return e;
  DirRef dir;
  dir.Borrow(open);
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
