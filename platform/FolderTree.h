#pragma once
// The folders a walk holds, written once above each system's native calls:
// held folders and their pins, the one budget of descriptors (or handles)
// they may take, letting folders go when it runs short and opening them
// again (checked to be still the same folder), and following a path one
// name at a time from a held folder, never through a link. Each system
// supplies the few native calls below and the actions on files.
//
// Threads, as the FileSystem contract says: reading a subfolder and
// looking up a stamp may run on any thread while the parent is held; the
// rest, letting folders go and opening them again included, on the walk's.
// Folders are closed (dropped, or read into again) on the walk's thread
// only: reads ahead fill fresh ones.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HandleBudget.h"
#include "platform/HeldFolders.h"
#include "platform/Mutex.h"

namespace dravell {

class FolderTree : public FileSystem {
 public:
  // A descriptor, or a Windows HANDLE; kNoHandle is what both call invalid.
  using Handle = intptr_t;
  static constexpr Handle kNoHandle = -1;

  ~FolderTree() override;

  std::error_code ReadFolder(const std::string& path, Folder& out) override;
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                ReadOptions how = {}) override;
  std::error_code StampOf(Folder& parent, std::string_view name, FolderStamp& out) override;
  std::error_code TypeEntries(Folder& folder, size_t from, size_t to) override;
  std::error_code FactsAhead(const Folder& folder, size_t i, FileFacts& out) override;
  std::error_code TextAhead(const Folder& folder, size_t i, uint64_t offset, size_t most,
                            std::string& out) override;
  // The walk's thread. The folder holding the entry is borrowed (Facts) or
  // reached by Resolve, then the entry asked of it in one native call.
  std::error_code Facts(const Folder& folder, size_t i, FileFacts& out) override;
  std::error_code LookUp(const std::string& path, EntryKind& kind) override;
  std::error_code OpenForReading(const std::string& path,
                                 std::unique_ptr<ReadableFile>& out) override;

  int HeldFolders() const;

 protected:
  // budget: how many folders may be held open at once; at least 3, what a
  // walk needs (its start folder, the folder it is in, the one it enters).
  // close: the native close, which a folder outliving its tree still needs.
  using CloseFn = void (*)(Handle);
  FolderTree(int budget, CloseFn close);

  // The native calls. Any thread, but OnAShare.
  // A start folder, opened as its text says (it may be a link).
  virtual std::error_code OpenStartFolder(const std::string& path, Handle& out) = 0;
  // The folder `name` in `dir`, never through a link; a folder only.
  virtual std::error_code OpenFolderIn(Handle dir, std::string_view name, Handle& out) = 0;
  virtual std::error_code DuplicateFolderHandle(Handle h, Handle& out) = 0;
  // typesLater: entries whose kind the listing doesn't give are added
  // untyped, for TypeEntryIn.
  virtual std::error_code ListFolder(Handle h, Folder& out, bool typesLater) = 0;
  // Looks up the kind of untyped entry i of `folder`, held in `dir`, and
  // types it. Only systems whose listings may give no kind need it.
  virtual void TypeEntryIn(Handle dir, Folder& folder, size_t i) { (void)dir, (void)folder, (void)i; }
  // The open folder's stamp; readAt is now.
  virtual std::error_code StampOpenFolder(Handle h, FolderStamp& out) = 0;
  // The stamp of the folder `name` in `dir`, in one look-up, never through a link.
  virtual std::error_code StampFolderIn(Handle dir, std::string_view name, FolderStamp& out) = 0;
  virtual bool IsOnAShare(Handle start, const std::string& path) = 0;
  // The size and last write of the entry `name` in `dir`, asked of it,
  // never through a link.
  virtual std::error_code FileFactsIn(Handle dir, std::string_view name, FileFacts& out) = 0;
  // The kind of the entry `name` in `dir`, looked up without following it:
  // a link counts as a folder when it leads to one, else as a file. Absent
  // only when `dir` itself says it has no such entry.
  virtual std::error_code EntryKindIn(Handle dir, std::string_view name, EntryKind& out) = 0;
  // Opens the regular file `name` in `dir` for reading, never through a
  // link, never a FIFO or a device; `ahead`: with no descriptor to spare
  // for letting a folder go, and never waiting out a lease.
  virtual std::error_code OpenFileIn(Handle dir, std::string_view name, bool ahead,
                                     std::unique_ptr<ReadableFile>& out) = 0;

  struct Held;
  // A handle the tree opened: closed when it goes, and its place in the
  // budget given back once it is (when it was counted).
  class OpenHandle {
   public:
    OpenHandle() = default;
    OpenHandle(Handle h, CloseFn close, HandleBudget::Token place = {})
        : handle_(h), close_(close), place_(std::move(place)) {}
    OpenHandle(OpenHandle&& other) noexcept { *this = std::move(other); }
    OpenHandle& operator=(OpenHandle&& other) noexcept;
    ~OpenHandle() { Close(); }
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != kNoHandle; }
    // Still open, no longer counted: its budget is going away.
    void Uncount() { place_.Release(); }

   private:
    void Close();
    Handle handle_ = kNoHandle;
    CloseFn close_ = nullptr;
    HandleBudget::Token place_;
  };

  // A folder's handle for the length of one call: one a walk holds (pinned
  // meanwhile, so never let go) or one opened for the call alone. Made,
  // moved and dropped outside the tree's lock: dropping one may close.
  class DirRef {
   public:
    explicit DirRef(FolderTree& tree) : tree_(tree) {}
    DirRef(const DirRef&) = delete;
    DirRef& operator=(const DirRef&) = delete;
    ~DirRef() { Reset(); }
    Handle get() const { return borrowed_ ? borrowedHandle_ : owned_.get(); }

   private:
    friend class FolderTree;
    void Pin(Held* folder, Handle h);  // under the tree's lock, holding nothing of its own
    void Own(Handle h);
    void Reset();
    FolderTree& tree_;
    Held* borrowed_ = nullptr;
    Handle borrowedHandle_ = kNoHandle;
    OpenHandle owned_;
  };

  // The handle of a folder that was read, opened again if it was let go.
  std::error_code Borrow(const Folder& folder, DirRef& out);
  // The folder holding `path`, as the walk holds it, or reached one name at
  // a time from the nearest folder the walk holds or last started from;
  // `name` is the path's last part. Only a path outside all of them is
  // opened as its text says.
  std::error_code Resolve(std::string_view path, DirRef& dir, std::string& name);
  // Out of descriptors for a file: lets the held folder nearest the top of
  // its walk go, when one may go. The walk's thread.
  bool LetOneGo();
  // Whether the calling thread holds the tree's lock, under which no
  // native call may run.
  bool TreeLockHeldHere() const { return mutex_.HeldHere(); }

 private:
  struct Shared;
  // What a held folder shares with other threads: read and changed only
  // under the lock, which the compiler checks.
  Shared& Locked(Held& folder) DRAVELL_REQUIRES(mutex_);
  std::error_code Track(Folder& out, Held* parent, std::string_view name, OpenHandle opened, ReadOptions how);
  template <typename Act>
  std::error_code InHeld(const Folder& folder, bool spareHandle, Act act);
  bool PinIfOpen(Held& folder, DirRef& out);
  std::error_code Reach(Held& folder, DirRef& out);
  bool PinNearestOpen(Held& folder, DirRef& out, std::vector<Held*>& letGo) DRAVELL_REQUIRES(mutex_);
  std::error_code ReopenDown(const std::vector<Held*>& letGo, DirRef& out);
  Held* FirstToLetGo() DRAVELL_REQUIRES(mutex_);
  HandleBudget::Token RoomForOne();
  template <typename Open>
  std::error_code Opening(bool mayLetGo, Open open, Handle& out);
  std::error_code OpenIn(Handle dir, std::string_view name, bool mayLetGo, Handle& out);
  std::error_code Descend(Handle from, std::string_view rest, DirRef& dir);
  void Forget(Held* folder) DRAVELL_REQUIRES(mutex_);

  const CloseFn close_;
  HandleBudget handles_;
  // Guards what reads on other threads share with the walk's: which
  // folders are held, and each one's handle and parent. No native call is
  // made under it: each is made outside, and the state changed under it
  // after. Plain: nothing done under it takes it again.
  mutable Mutex mutex_;
  ::dravell::HeldFolders<Held> held_folders_ DRAVELL_GUARDED_BY(mutex_);
};

}  // namespace dravell
