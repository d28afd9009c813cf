#pragma once
// The POSIX (Linux) file services. Folders are read with getdents64 and
// kept open while the walk is inside them; every action on a listed entry
// is taken relative to the open folder that listed it (fstatat, openat,
// unlinkat, never following a link), so a folder swapped for a link in
// the middle of a run can't lead anything outside the tree.

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HeldFolders.h"
#include "platform/posix/SambaClients.h"

namespace dravell {

class PosixFileSystem : public FileSystem {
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
  ~PosixFileSystem() override;

  std::error_code ReadFolder(const std::string& path, Folder& out) override;
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                ReadOptions how = {}) override;
  std::error_code StampOf(Folder& parent, std::string_view name, FolderStamp& out) override;
  void Refresh(Folder& folder) override;
  std::error_code Facts(const Folder& folder, size_t i, FileFacts& out) override;
  std::error_code LookUp(const std::string& path, EntryKind& kind) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path,
                                               std::error_code& error) override;
  std::error_code RemoveFile(const std::string& path) override;
  std::error_code CheckRemovable(const std::string& path) override;
  std::vector<FileHolder> WhoHolds(const std::string& path) override;

  // Runs while the delete holds its lease on the file, just before the
  // unlink: lets a test play the other process at the worst moment.
  std::function<void(const std::string& path)> whileLeaseHeld;

  int HeldFolders() const;
  int FolderBudget() const { return budget_; }

 private:
  struct Open;
  class DirRef;
  friend struct Open;

  static std::error_code List(int fd, Folder& out);
  std::error_code Track(Folder& out, Open* parent, std::string_view name, int fd, bool stamp);
  std::error_code EnsureOpen(Open* folder);
  int OpenAt(int dirfd, const char* name, int flags, bool mayLetGo = true);
  int OpenFileWaitingOutALease(int dirfd, const char* name);
  void MakeRoom();
  bool ReleaseOne();
  void Forget(Open* folder);
  std::error_code Resolve(std::string_view path, DirRef& dir, std::string& name);
  std::error_code Descend(int from, std::string_view rest, DirRef& dir);
  enum class Removal { Delete, CheckOnly };
  std::error_code Remove(const std::string& path, Removal how);
  std::error_code RemoveRegular(int dirfd, const std::string& name, const struct stat& st,
                                const std::string& path, Removal how);

  Options options_;
  int budget_;
  // Guards what reads on other threads share with the walk's: the held
  // folders, their descriptors and pins, and the count. Recursive, since
  // opening a folder again may have to let go of another.
  mutable std::recursive_mutex mutex_;
  int held_ = 0;
  ::dravell::HeldFolders<Open> held_folders_;
  SambaClients samba_;
};

// Whether any process (this one included) holds the file open, mapped or
// locked, as far as /proc shows it to this user.
enum class Holders { None, Some, Unknown };
Holders FindHolders(const struct stat& file);
// Every process /proc shows to hold it, each once.
std::vector<FileHolder> NameHolders(const struct stat& file);

// True on file systems whose files another machine may hold (network and
// FUSE mounts): there a local lease proves nothing and the server decides.
bool IsRemoteFileSystem(int fd);

}  // namespace dravell
