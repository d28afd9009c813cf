#include "platform/FolderTree.h"

#include <algorithm>
#include <optional>

namespace dravell {
namespace {

bool OutOfHandles(const std::error_code& e) {
  return e == std::errc::too_many_files_open || e == std::errc::too_many_files_open_in_system;
}

std::error_code BadHandle() { return std::make_error_code(std::errc::bad_file_descriptor); }
std::error_code NoneToSpare() { return std::make_error_code(std::errc::too_many_files_open); }

}  // namespace

struct FolderTree::Shared {
  Held* parent = nullptr;  // null above a start folder, or once the parent is gone
  OpenHandle open;         // empty while let go
  FolderStamp identity;    // noted when it is let go
};

// A folder a walk holds. Its handle may be let go to stay within the
// budget; the folder is then opened again from its nearest open ancestor,
// one name at a time, and must still be the same folder.
struct FolderTree::Held : FolderHandle {
  Held(FolderTree& owner, std::string folderPath, std::string_view nameInAbove, int level)
      : tree(&owner), path(std::move(folderPath)), name(nameInAbove), depth(level) {}
  ~Held() override;
  FolderTree* tree;  // null once the tree is gone
  const std::string path;
  const std::string name;
  const int depth;
  // While in use it is never let go: raised only under the tree's lock,
  // where a folder is chosen to be let go; lowered anywhere.
  std::atomic<int> pins{0};

 private:
  friend class FolderTree;
  Shared shared;  // through FolderTree::Locked only
};

FolderTree::Held::~Held() {
  OpenHandle closing;  // closed once the lock is let go
  if (!tree) {
    closing = std::move(shared.open);
    return;
  }
  MutexLock lock(tree->mutex_);
  closing = std::move(tree->Locked(*this).open);
  tree->Forget(this);
}

FolderTree::Shared& FolderTree::Locked(Held& folder) { return folder.shared; }

FolderTree::OpenHandle& FolderTree::OpenHandle::operator=(OpenHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    close_ = other.close_;
    place_ = std::move(other.place_);
  }
  return *this;
}

void FolderTree::OpenHandle::Close() {
  if (handle_ != kNoHandle) close_(handle_);
  handle_ = kNoHandle;
  place_.Release();  // once the handle is closed, not before
}

void FolderTree::DirRef::Pin(Held* folder, Handle h) {
  if (borrowed_) --borrowed_->pins;
  ++folder->pins;
  borrowed_ = folder;
  borrowedHandle_ = h;
}

void FolderTree::DirRef::Own(Handle h) {
  Reset();
  owned_ = OpenHandle(h, tree_.close_);
}

void FolderTree::DirRef::Reset() {
  if (borrowed_) --borrowed_->pins;
  borrowed_ = nullptr;
  borrowedHandle_ = kNoHandle;
  owned_ = OpenHandle();
}

FolderTree::FolderTree(int budget, CloseFn close) : close_(close), handles_(std::max(3, budget)) {}

FolderTree::~FolderTree() {
  // Folders that outlive their tree can no longer be reopened, nor count.
  MutexLock lock(mutex_);
  for (Held* h : held_folders_.All()) {
    Shared& shared = Locked(*h);
    shared.parent = nullptr;
    shared.open.Uncount();
    h->tree = nullptr;
  }
}

int FolderTree::HeldFolders() const { return handles_.Held(); }

std::error_code FolderTree::ReadFolder(const std::string& path, Folder& out) {
  Reset(out, path);
  HandleBudget::Token place = RoomForOne();
  Handle h;
  if (auto e = Opening(true, [&](Handle& opened) { return OpenStartFolder(path, opened); }, h)) return e;
  OpenHandle opened(h, close_, std::move(place));
  SetOnAShare(out, IsOnAShare(h, path));
  if (auto e = Track(out, nullptr, {}, std::move(opened), {/*stamp=*/true})) return e;
  MutexLock lock(mutex_);
  held_folders_.NoteStartFolder(path);
  return {};
}

// Any thread: the parent is pinned, and the handle the subfolder will hold
// counted, before the open and the listing run.
std::error_code FolderTree::ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                          ReadOptions how) {
  Reset(out, JoinPath(parent.Path(), name));
  SetOnAShare(out, parent.OnAShare());
  auto* above = static_cast<Held*>(HandleOf(parent));
  if (!above) return BadHandle();
  DirRef base(*this);
  HandleBudget::Token place;
  if (how.spareOnly) {
    // Never makes the walk let go of a folder: a spare handle, in a parent
    // still open.
    if (!(place = handles_.TakeSpare()) || !PinIfOpen(*above, base)) return NoneToSpare();
  } else {
    if (auto e = Reach(*above, base)) return e;
    place = RoomForOne();
  }
  Handle h;
  if (auto e = OpenIn(base.get(), name, !how.spareOnly, h)) return e;
  return Track(out, above, name, OpenHandle(h, close_, std::move(place)), how);
}

// Lists the folder just opened and holds it; a failure closes it.
std::error_code FolderTree::Track(Folder& out, Held* parent, std::string_view name, OpenHandle opened,
                                  ReadOptions how) {
  FolderStamp noted;
  std::error_code e;
  std::unique_ptr<Held> held;
  try {
    if (how.stamp) e = StampOpenFolder(opened.get(), noted);
    if (!e) e = ListFolder(opened.get(), out, how.typesLater);
    if (!e) held = std::make_unique<Held>(*this, out.Path(), name, parent ? parent->depth + 1 : 0);
  } catch (const std::bad_alloc&) {
    e = std::make_error_code(std::errc::not_enough_memory);
  }
  if (e) return e;
  SetStamp(out, noted);
  {
    MutexLock lock(mutex_);
    Shared& shared = Locked(*held);
    shared.parent = parent;
    shared.open = std::move(opened);
    held_folders_.Add(held.get());
  }
  SetHandle(out, std::move(held));
  return {};
}

// Any thread: `act` is given the handle of a held folder, pinned for the
// call; it is never opened again (the call fails where it was let go).
// spareHandle: the act opens one more, counted meanwhile, and only with one
// to spare, as a read ahead has.
template <typename Act>
std::error_code FolderTree::InHeld(const Folder& folder, bool spareHandle, Act act) {
  auto* held = static_cast<Held*>(HandleOf(folder));
  DirRef dir(*this);
  if (!held || !PinIfOpen(*held, dir)) return BadHandle();
  HandleBudget::Token place;
  if (spareHandle && !(place = handles_.TakeSpare())) return NoneToSpare();
  return act(dir.get());
}

std::error_code FolderTree::StampOf(Folder& parent, std::string_view name, FolderStamp& out) {
  return InHeld(parent, false, [&](Handle dir) { return StampFolderIn(dir, name, out); });
}

std::error_code FolderTree::TypeEntries(Folder& folder, size_t from, size_t to) {
  return InHeld(folder, false, [&](Handle dir) {
    for (size_t i = from; i < to; ++i)
      if (!folder.IsTyped(i)) TypeEntryIn(dir, folder, i);
    return std::error_code{};
  });
}

std::error_code FolderTree::FactsAhead(const Folder& folder, size_t i, FileFacts& out) {
  return InHeld(folder, false, [&](Handle dir) { return FileFactsIn(dir, folder.Name(i), out); });
}

std::error_code FolderTree::TextAhead(const Folder& folder, size_t i, uint64_t offset, size_t most,
                                      std::string& out) {
  return InHeld(folder, true, [&](Handle dir) {
    std::unique_ptr<ReadableFile> file;
    if (auto e = OpenFileIn(dir, folder.Name(i), true, file)) return e;
    return ReadText(*file, offset, most, out);
  });
}

std::error_code FolderTree::Facts(const Folder& folder, size_t i, FileFacts& out) {
  if (const FileFacts* listed = folder.ListedFacts(i)) {
    out = *listed;
    return {};
  }
  // Not given by the listing, or given too long ago: asked of the file.
  DirRef dir(*this);
  if (auto e = Borrow(folder, dir)) return e;
  return FileFactsIn(dir.get(), folder.Name(i), out);
}

std::error_code FolderTree::LookUp(const std::string& path, EntryKind& kind) {
  if (NamesFolderItself(path)) {
    kind = EntryKind::Folder;
    return {};
  }
  // Absent only when the folder itself says it has no such entry: a folder
  // that can't be reached (moved away, replaced) proves nothing.
  DirRef dir(*this);
  std::string name;
  if (auto e = Resolve(path, dir, name)) return e;
  return EntryKindIn(dir.get(), name, kind);
}

// The walk's own open (`ahead` false): the native call may let a held
// folder go for its descriptor, and wait out a lease, where its system
// needs to.
std::error_code FolderTree::OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>& out) {
  DirRef dir(*this);
  std::string name;
  if (auto e = Resolve(path, dir, name)) return e;
  return OpenFileIn(dir.get(), name, false, out);
}

std::error_code FolderTree::Borrow(const Folder& folder, DirRef& out) {
  auto* held = static_cast<Held*>(HandleOf(folder));
  if (!held) return BadHandle();
  return Reach(*held, out);
}

bool FolderTree::PinIfOpen(Held& folder, DirRef& out) {
  MutexLock lock(mutex_);
  const OpenHandle& open = Locked(folder).open;
  if (!open) return false;
  out.Pin(&folder, open.get());
  return true;
}

// The walk's thread: the folder, pinned, opened again first if it was let
// go (and each let-go folder above it).
std::error_code FolderTree::Reach(Held& folder, DirRef& out) {
  std::vector<Held*> letGo;
  bool pinned;
  {
    MutexLock lock(mutex_);
    pinned = PinNearestOpen(folder, out, letGo);
  }
  return pinned ? ReopenDown(letGo, out) : BadHandle();
}

// Pins the folder, or its nearest open ancestor; `letGo` are the folders
// from there down, the deepest first.
bool FolderTree::PinNearestOpen(Held& folder, DirRef& out, std::vector<Held*>& letGo) {
  Held* above = &folder;
  for (; above && !Locked(*above).open; above = Locked(*above).parent) letGo.push_back(above);
  if (!above) return false;
  out.Pin(above, Locked(*above).open.get());
  return true;
}

// Opens each let-go folder again in the one above it, pinned meanwhile,
// and checks that it is still the folder it was.
std::error_code FolderTree::ReopenDown(const std::vector<Held*>& letGo, DirRef& out) {
  for (auto it = letGo.rbegin(); it != letGo.rend(); ++it) {
    Held& folder = **it;
    HandleBudget::Token place = RoomForOne();
    Handle h;
    if (auto e = OpenIn(out.get(), folder.name, true, h)) return e;
    OpenHandle opened(h, close_, std::move(place));
    FolderStamp then, now;
    {
      MutexLock lock(mutex_);
      then = Locked(folder).identity;
    }
    if (StampOpenFolder(h, now) || now.volume != then.volume || now.index != then.index)
      return FsErrc::FolderChanged;
    MutexLock lock(mutex_);
    Shared& shared = Locked(folder);
    shared.open = std::move(opened);
    out.Pin(&folder, shared.open.get());
  }
  return {};
}

// Calls `open` (a native open giving a handle), and while the system is
// out of handles and mayLetGo, lets a held folder go and calls it again.
template <typename Open>
std::error_code FolderTree::Opening(bool mayLetGo, Open open, Handle& out) {
  for (;;) {
    std::error_code e = open(out);
    if (e) out = kNoHandle;
    if (!e || !mayLetGo || !OutOfHandles(e) || !LetOneGo()) return e;
  }
}

std::error_code FolderTree::OpenIn(Handle dir, std::string_view name, bool mayLetGo, Handle& out) {
  return Opening(mayLetGo, [&](Handle& opened) { return OpenFolderIn(dir, name, opened); }, out);
}

// The walk's thread: a place for one more handle, made by letting held
// folders go while the budget is spent and one may go.
HandleBudget::Token FolderTree::RoomForOne() {
  while (handles_.Full() && LetOneGo()) {
  }
  return handles_.Take();
}

// The walk comes back to the deep ones first. A start folder is never let
// go (it was opened by its text, which may have changed since).
FolderTree::Held* FolderTree::FirstToLetGo() {
  Held* pick = nullptr;
  for (Held* h : held_folders_.All()) {
    const Shared& shared = Locked(*h);
    if (shared.open && h->depth > 0 && shared.parent && h->pins == 0 && (!pick || h->depth < pick->depth))
      pick = h;
  }
  return pick;
}

// The folder chosen loses its handle under the lock, so that no read
// takes it meanwhile; what it must still be when it is opened again is
// noted, and the handle closed, outside. Should the note fail, it keeps
// its handle.
bool FolderTree::LetOneGo() {
  OpenHandle leaving;  // closed once the lock is let go
  Held* pick;
  {
    MutexLock lock(mutex_);
    if (!(pick = FirstToLetGo())) return false;
    leaving = std::move(Locked(*pick).open);
  }
  FolderStamp identity;
  bool noted = !StampOpenFolder(leaving.get(), identity);
  MutexLock lock(mutex_);
  Shared& shared = Locked(*pick);
  if (!noted) {
    shared.open = std::move(leaving);
    return false;
  }
  shared.identity = identity;
  return true;
}

void FolderTree::Forget(Held* folder) {
  held_folders_.Forget(folder);
  for (Held* h : held_folders_.All()) {
    Shared& shared = Locked(*h);
    if (shared.parent == folder) shared.parent = nullptr;
  }
}

std::error_code FolderTree::Resolve(std::string_view path, DirRef& dir, std::string& name) {
  if (NamesFolderItself(path)) return std::make_error_code(std::errc::is_a_directory);
  std::string_view folder = FolderPart(path);
  name.assign(NamePart(path));
  Held* held;
  std::string_view rest;
  std::optional<std::string> start;
  {
    MutexLock lock(mutex_);
    if (!(held = held_folders_.Holding(folder))) held = held_folders_.NearestAbove(folder, rest);
    if (const std::string* above = held ? nullptr : held_folders_.StartAbove(folder, rest)) start = *above;
  }
  if (held && rest.empty()) return Reach(*held, dir);
  DirRef base(*this);
  if (held) {
    if (auto e = Reach(*held, base)) return e;
    return Descend(base.get(), rest, dir);
  }
  Handle opened;
  if (start) {
    if (auto e = OpenStartFolder(*start, opened)) return e;
    base.Own(opened);
    return Descend(base.get(), rest, dir);
  }
  if (auto e = OpenStartFolder(folder.empty() ? std::string(".") : std::string(folder), opened)) return e;
  dir.Own(opened);
  return {};
}

std::error_code FolderTree::Descend(Handle from, std::string_view rest, DirRef& dir) {
  Handle current;
  if (auto e = Opening(true, [&](Handle& h) { return DuplicateFolderHandle(from, h); }, current)) return e;
  dir.Own(current);
  const char separator = PathSeparator(kHostPathStyle);
  for (size_t start = 0; start < rest.size();) {
    size_t end = std::min(rest.find(separator, start), rest.size());
    std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Never climbs out of the tree.
    if (part == "..") return std::make_error_code(std::errc::permission_denied);
    Handle next;
    if (auto failed = OpenIn(dir.get(), part, true, next)) return failed;
    dir.Own(next);
  }
  return {};
}

}  // namespace dravell
