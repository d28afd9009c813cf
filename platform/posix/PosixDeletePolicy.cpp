// When a file may be deleted on POSIX, where nothing stops an unlink of a
// file in use: a write lease tells for certain whether anyone else has it
// open, the /proc check where no lease can be had, and on a share the
// server decides.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/posix/PosixFileSystem.h"

namespace dravell {
namespace {

std::error_code Unlink(int dirfd, const std::string& name) {
  return ::unlinkat(dirfd, name.c_str(), 0) == 0 ? std::error_code() : Errno();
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

// The last step of a delete: the unlink itself, or, for a check, nothing.
std::error_code UnlinkUnlessChecking(int dirfd, const std::string& name, bool checking) {
  return checking ? std::error_code() : Unlink(dirfd, name);
}

}  // namespace

void PosixFileSystem::PrepareForLeases() { IgnoreLeaseBreakSignal(); }

std::error_code PosixFileSystem::Remove(const std::string& path, Removal how) {
  bool checking = how == Removal::CheckOnly;
  DirRef dir(*this);
  std::string name;
  if (auto e = Resolve(path, dir, name)) return e;
  struct stat st;
  if (::fstatat(Fd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  if (S_ISDIR(st.st_mode)) return Errno(EISDIR);
  // The link alone, not its target.
  if (S_ISLNK(st.st_mode)) return UnlinkUnlessChecking(Fd(dir.get()), name, checking);
  if (!S_ISREG(st.st_mode)) return FsErrc::NotRegularFile;
  // What rm calls write-protected: no write bit at all, or none this user has.
  if ((st.st_mode & 0222) == 0 ||
      (::faccessat(Fd(dir.get()), name.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
    return FsErrc::WriteProtected;
  // On a share the server knows who holds the file, and our own open
  // (needed for a lease) would make it refuse the delete. A file system
  // that can't be told is taken for a local one: a lease or /proc decides.
  bool remote = false;
  IsRemoteFileSystem(Fd(dir.get()), remote);
  if (remote) return checking ? make_error_code(FsErrc::CannotCheck) : Unlink(Fd(dir.get()), name);
  return RemoveRegular(Fd(dir.get()), name, st, path, how);
}

// A write lease tells for certain whether anyone else has the file open
// (it is refused while anyone has) and keeps everyone out until it is let
// go; the file is unlinked while it is held. Where no lease can be had, the
// /proc check decides, and an incomplete check keeps the file.
std::error_code PosixFileSystem::RemoveRegular(int dirfd, const std::string& name,
                                               const struct stat& st, const std::string& path,
                                               Removal how) {
  bool checking = how == Removal::CheckOnly;
  int fd;
  std::error_code refused = OpenFileAt(dirfd, name.c_str(), kFileFlags, fd);
  if (refused == std::errc::operation_would_block) return FsErrc::InUse;  // someone else's lease
  if (refused && refused != std::errc::permission_denied) return refused;
  if (!refused) {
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

}  // namespace dravell
