#include "platform/FolderTree.h"

#include <algorithm>
#include <vector>

namespace dravell {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool OutOfHandles(const std::error_code& e) {
  return e == std::errc::too_many_files_open || e == std::errc::too_many_files_open_in_system;
}

}  // namespace

// A folder a walk holds. Its handle may be let go to stay within the
// budget; the folder is then opened again from its nearest open ancestor,
// one name at a time, and must still be the same folder.
struct FolderTree::Held : FolderHandle {
  Held(FolderTree& owner, Held* above, std::string folderPath, std::string_view nameInAbove, Handle h)
      : tree(&owner), close(owner.close_), parent(above), path(std::move(folderPath)), name(nameInAbove),
        depth(above ? above->depth + 1 : 0), handle(h) {}
  ~Held() override {
    if (!tree) {  // its tree is gone
      if (handle != kNoHandle) close(handle);
      return;
    }
    Lock lock(tree->mutex_);
    if (handle != kNoHandle) {
      close(handle);
      --tree->held_;
    }
    tree->Forget(this);
  }
  FolderTree* tree;
  CloseFn close;
  Held* parent;
  std::string path;
  std::string name;
  int depth;
  Handle handle;
  FolderStamp identity;  // noted when it is let go
  // While in use it is never let go. Taken by other threads only under
  // the mutex, and let go of only on the walk's thread.
  std::atomic<int> pins{0};
};

void FolderTree::DirRef::Borrow(Held* folder) {
  Reset();
  borrowed_ = folder;
  ++folder->pins;
  handle_ = folder->handle;
}

void FolderTree::DirRef::Own(Handle h) {
  Reset();
  handle_ = h;
  owned_ = true;
}

void FolderTree::DirRef::Reset() {
  if (owned_) tree_.close_(handle_);
  if (borrowed_) --borrowed_->pins;
  borrowed_ = nullptr;
  owned_ = false;
  handle_ = kNoHandle;
}

FolderTree::FolderTree(int budget, CloseFn close) : budget_(std::max(3, budget)), close_(close) {}

FolderTree::~FolderTree() {
  // Folders that outlive their tree can no longer be reopened.
  for (Held* h : held_folders_.All()) {
    h->parent = nullptr;
    h->tree = nullptr;
  }
}

int FolderTree::HeldFolders() const {
  Lock lock(mutex_);
  return held_;
}

std::error_code FolderTree::ReadFolder(const std::string& path, Folder& out) {
  Reset(out, path);
  {
    Lock lock(mutex_);
    MakeRoom();
    ++held_;  // the handle it will hold counts from now
  }
  Handle h = kNoHandle;
  std::error_code e = OpenStartFolder(path, h);
  while (e && OutOfHandles(e) && LetOneGo()) e = OpenStartFolder(path, h);
  if (e) {
    Lock lock(mutex_);
    --held_;
    return e;
  }
  SetOnAShare(out, IsOnAShare(h, path));
  if ((e = Track(out, nullptr, {}, h, {/*stamp=*/true}))) return e;
  Lock lock(mutex_);
  held_folders_.NoteStartFolder(path);
  return {};
}

// Any thread: the parent is pinned under the mutex, and the handle the
// subfolder will hold counted, before the open and the listing run
// unlocked.
std::error_code FolderTree::ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                          ReadOptions how) {
  Reset(out, JoinPath(parent.Path(), name));
  SetOnAShare(out, parent.OnAShare());
  auto* above = static_cast<Held*>(HandleOf(parent));
  if (!above) return std::make_error_code(std::errc::bad_file_descriptor);
  Handle base;
  {
    Lock lock(mutex_);
    if (how.spareOnly) {
      // Never makes the walk let go of a folder: spare handles only, half
      // the budget at most, so that the walk's own path keeps the rest.
      if (above->handle == kNoHandle || held_ + 1 > budget_ / 2)
        return std::make_error_code(std::errc::too_many_files_open);
    } else if (auto e = EnsureOpen(above)) {
      return e;
    }
    ++above->pins;
    if (!how.spareOnly) MakeRoom();
    ++held_;
    base = above->handle;
  }
  Handle h = kNoHandle;
  std::error_code e = OpenIn(base, name, !how.spareOnly, h);
  if (!e) e = Track(out, above, name, h, how);
  Lock lock(mutex_);
  if (h == kNoHandle) --held_;
  --above->pins;
  return e;
}

// Lists the folder just opened and holds it. Its handle was counted
// before the open; a failure closes it and takes the count back.
std::error_code FolderTree::Track(Folder& out, Held* parent, std::string_view name, Handle h, ReadOptions how) {
  FolderStamp noted;
  std::error_code e;
  try {
    if (how.stamp) e = StampOpenFolder(h, noted);
    if (!e) e = ListFolder(h, out, how.typesLater);
  } catch (const std::bad_alloc&) {
    e = std::make_error_code(std::errc::not_enough_memory);
  }
  Lock lock(mutex_);
  if (e) {
    close_(h);
    --held_;
    return e;
  }
  SetStamp(out, noted);
  auto held = std::make_unique<Held>(*this, parent, out.Path(), name, h);
  held_folders_.Add(held.get());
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
  if (!held) return std::make_error_code(std::errc::bad_file_descriptor);
  Handle base;
  {
    Lock lock(mutex_);
    if (held->handle == kNoHandle) return std::make_error_code(std::errc::bad_file_descriptor);
    if (spareHandle && held_ + 1 > budget_ / 2) return std::make_error_code(std::errc::too_many_files_open);
    ++held->pins;
    if (spareHandle) ++held_;
    base = held->handle;
  }
  std::error_code e = act(base);
  Lock lock(mutex_);
  if (spareHandle) --held_;
  --held->pins;
  return e;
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

std::error_code FolderTree::Borrow(const Folder& folder, DirRef& out) {
  auto* held = static_cast<Held*>(HandleOf(folder));
  if (!held) return std::make_error_code(std::errc::bad_file_descriptor);
  Lock lock(mutex_);
  if (auto e = EnsureOpen(held)) return e;
  out.Borrow(held);
  return {};
}

// Under the mutex, on the walk's thread.
std::error_code FolderTree::EnsureOpen(Held* folder) {
  if (folder->handle != kNoHandle) return {};
  std::vector<Held*> closed;
  Held* above = folder;
  for (; above && above->handle == kNoHandle; above = above->parent) closed.push_back(above);
  if (!above) return std::make_error_code(std::errc::bad_file_descriptor);
  DirRef base(*this);
  base.Borrow(above);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    Held* h = *it;
    MakeRoom();
    Handle opened;
    if (auto e = OpenIn(base.get(), h->name, true, opened)) return e;
    FolderStamp now;
    if (StampOpenFolder(opened, now) || now.volume != h->identity.volume || now.index != h->identity.index) {
      close_(opened);
      return FsErrc::FolderChanged;
    }
    h->handle = opened;
    ++held_;
    base.Borrow(h);
  }
  return {};
}

std::error_code FolderTree::OpenIn(Handle dir, std::string_view name, bool mayLetGo, Handle& out) {
  for (;;) {
    std::error_code e = OpenFolderIn(dir, name, out);
    if (e) out = kNoHandle;
    if (!e || !mayLetGo || !OutOfHandles(e) || !LetOneGo()) return e;
  }
}

void FolderTree::MakeRoom() {
  while (held_ >= budget_ && LetOneGo()) {
  }
}

// The walk comes back to the deep ones first. A start folder is never let
// go (it was opened by its text, which may have changed since).
bool FolderTree::LetOneGo() {
  Lock lock(mutex_);
  Held* pick = nullptr;
  for (Held* h : held_folders_.All())
    if (h->handle != kNoHandle && h->depth > 0 && h->parent && h->pins == 0 &&
        (!pick || h->depth < pick->depth))
      pick = h;
  if (!pick) return false;
  // What it must still be when it is opened again.
  if (StampOpenFolder(pick->handle, pick->identity)) return false;
  close_(pick->handle);
  pick->handle = kNoHandle;
  --held_;
  return true;
}

void FolderTree::Forget(Held* folder) {
  held_folders_.Forget(folder);
  for (Held* h : held_folders_.All())
    if (h->parent == folder) h->parent = nullptr;
}

std::error_code FolderTree::Resolve(std::string_view path, DirRef& dir, std::string& name) {
  if (NamesFolderItself(path)) return std::make_error_code(std::errc::is_a_directory);
  std::string_view folder = FolderPart(path);
  name.assign(NamePart(path));
  Lock lock(mutex_);
  if (Held* h = held_folders_.Holding(folder)) {
    if (auto e = EnsureOpen(h)) return e;
    dir.Borrow(h);
    return {};
  }
  std::string_view rest;
  if (Held* h = held_folders_.NearestAbove(folder, rest)) {
    if (auto e = EnsureOpen(h)) return e;
    DirRef base(*this);
    base.Borrow(h);
    return Descend(base.get(), rest, dir);
  }
  Handle opened;
  if (const std::string* start = held_folders_.StartAbove(folder, rest)) {
    if (auto e = OpenStartFolder(*start, opened)) return e;
    DirRef base(*this);
    base.Own(opened);
    return Descend(base.get(), rest, dir);
  }
  if (auto e = OpenStartFolder(folder.empty() ? std::string(".") : std::string(folder), opened)) return e;
  dir.Own(opened);
  return {};
}

std::error_code FolderTree::Descend(Handle from, std::string_view rest, DirRef& dir) {
  Handle current;
  std::error_code e = DuplicateFolderHandle(from, current);
  while (e && OutOfHandles(e) && LetOneGo()) e = DuplicateFolderHandle(from, current);
  if (e) return e;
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
