#pragma once
// The POSIX (Linux) file services. Folders are read with getdents64 and
// kept open while the walk is inside them; every action on a listed entry
// is taken relative to the open folder that listed it (fstatat, openat,
// unlinkat, never following a link), so a folder swapped for a link in
// the middle of a run can't lead anything outside the tree.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/FolderTree.h"
#include "platform/posix/SambaClients.h"

namespace dravell {

// errno (or `e`) as this layer's error codes carry it.
inline std::error_code Errno(int e = errno) { return {e, std::system_category()}; }
inline int Fd(FolderTree::Handle h) { return static_cast<int>(h); }

class PosixFileSystem : public FolderTree {
 public:
  struct Options {
    // False: behave as on a local file system that grants no leases, so
    // that only the /proc check can tell a file in use (for tests).
    bool leases = true;
    // How many open folders may be kept at once; 0 takes it from the
    // process's descriptor limit.
    int folderBudget = 0;
    // True: folders count as on a share, whatever the file system (for
    // tests of what the walk does there).
    bool asOnAShare = false;
  };

  PosixFileSystem() : PosixFileSystem(Options{}) {}
  explicit PosixFileSystem(Options options);

  void Refresh(Folder& folder) override;
  std::error_code RemoveFile(const std::string& path) override;
  std::error_code CheckRemovable(const std::string& path) override;
  HolderAnswer WhoHolds(const std::string& path, HolderQuestions& questions) override;

  // Runs while the delete holds its lease on the file, just before the
  // unlink: lets a test play the other process at the worst moment.
  std::function<void(const std::string& path)> whileLeaseHeld;
  // Waits between two opens of a file whose lease is being broken; unset,
  // sleeps. Lets a test play the time that passes meanwhile.
  std::function<void(std::chrono::milliseconds pause)> pauseForALease;

 protected:
  std::error_code OpenStartFolder(const std::string& path, Handle& out) override;
  std::error_code OpenFolderIn(Handle dir, std::string_view name, Handle& out) override;
  std::error_code DuplicateFolderHandle(Handle h, Handle& out) override;
  std::error_code ListFolder(Handle h, Folder& out, bool typesLater) override;
  void TypeEntryIn(Handle dir, Folder& folder, size_t i) override;
  std::error_code StampOpenFolder(Handle h, FolderStamp& out) override;
  std::error_code StampFolderIn(Handle dir, std::string_view name, FolderStamp& out) override;
  bool IsOnAShare(Handle start, const std::string& path) override;
  std::error_code FileFactsIn(Handle dir, std::string_view name, FileFacts& out) override;
  std::error_code EntryKindIn(Handle dir, std::string_view name, EntryKind& out) override;
  std::error_code OpenFileIn(Handle dir, std::string_view name, bool ahead,
                             std::unique_ptr<ReadableFile>& out) override;

 private:
  // O_NONBLOCK: never wait on a lease another process holds (nor on a FIFO,
  // should one slip in between the type check and the open).
  static constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // A name opened only to check what it names (nothing of it runs).
  static constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  // A checked file opened again for reading through /proc/self/fd, a link
  // that must be followed.
  static constexpr int kReopenFlags = kFileFlags & ~O_NOFOLLOW;
  // Opens a file in a folder, letting held folders go when descriptors run
  // out; the descriptor comes back in `fd`.
  std::error_code OpenFileAt(int dirfd, const char* name, int flags, int& fd);
  std::error_code OpenFileWaitingOutALease(int dirfd, const char* name, int flags, int& fd);
  std::error_code OpenAsAllowed(int dirfd, const char* name, int flags, bool ahead, int& fd);
  // The delete policy (PosixDeletePolicy.cpp).
  enum class Removal { Delete, CheckOnly };
  static void PrepareForLeases();
  std::error_code Remove(const std::string& path, Removal how);
  std::error_code RemoveRegular(int dirfd, const std::string& name, const struct stat& st,
                                const std::string& path, Removal how);

  Options options_;
  SambaClients samba_;
};

// Whether any process (this one included) holds the file open, mapped or
// locked, as far as /proc shows it to this user.
enum class Holders { None, Some, Unknown };
Holders FindHolders(const struct stat& file);
// Every process /proc shows to hold it, each once.
std::vector<FileHolder> NameHolders(const struct stat& file);

// Whether `fd` is on a file system whose files another machine may hold
// (network and FUSE mounts): there a local lease proves nothing and the
// server decides.
std::error_code IsRemoteFileSystem(int fd, bool& remote);

}  // namespace dravell
