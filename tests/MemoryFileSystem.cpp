#include "MemoryFileSystem.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace dravell::testing {
namespace {

constexpr uint32_t kOpenMode = 0755;
constexpr uint32_t kFileMode = 0644;
// What the system allows in following links before it gives up (ELOOP).
constexpr int kMostHops = 40;

std::error_code Errc(std::errc e) { return std::make_error_code(e); }

class MemoryReadableFile : public ReadableFile {
 public:
  explicit MemoryReadableFile(std::string content) : content_(std::move(content)) {}
  size_t ReadAt(uint64_t offset, char* buffer, size_t length) override {
    // Must come before the subtraction, which is unsigned and would wrap for an offset past the
    // end. With 10 bytes held, offset 8 and length 4 give 2, and offset 10 gives 0.
    if (offset >= content_.size()) return 0;
    size_t n = std::min<size_t>(length, content_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, content_.data() + offset, n);
    return n;
  }

 private:
  std::string content_;  // as it was when opened, as an open file keeps it
};

// The names of a path, one after the other, empty ones (from "//") skipped.
class Names {
 public:
  explicit Names(std::string_view path) : rest_(path) {}
  // The name is a view into the path's text, so that text must outlive it. "/a//b/" gives a, then
  // b, then false.
  bool Next(std::string_view& name) {
    while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
    if (rest_.empty()) return false;
    size_t end = std::min(rest_.find('/'), rest_.size());
    name = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return true;
  }
  // Drops trailing slashes before it answers, so b counts as the last name in "/a/b/". Next would
  // skip the same slashes, so asking changes nothing for it.
  bool AtEnd() {
    while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
    return rest_.empty();
  }

 private:
  std::string_view rest_;
};

}  // namespace

// ---- Time ----

struct VirtualClock::Lived {
  // The id of the clock this thread's time belongs to; 0 is no clock, as ids start at 1.
  uint64_t clock = 0;
  int64_t waited = 0, worked = 0;
};

namespace {
// An id and not an address tells clocks apart: a new clock may be built where an old one stood,
// and would take over the time a thread had lived on the old one.
std::atomic<uint64_t> nextClockId{1};
}  // namespace

VirtualClock::VirtualClock(int64_t start) : id_(nextClockId++), now_(start) {}

// Each thread has one slot, for the clock it used last. Turning to another clock starts that one
// from zero on this thread, and going back to the first starts it from zero as well.
VirtualClock::Lived& VirtualClock::Mine() {
  static thread_local Lived lived;
  if (lived.clock != id_) lived = {id_, 0, 0};
  return lived;
}

// The shared time plus what this thread has waited and worked itself, so threads don't see each
// other's waits. Reading costs kReading of work: after Wait(5) and Work(3) a first reading gives
// now_ + 8 + kReading, where ThreadCpu would have given 3 + kReading.
int64_t VirtualClock::ThreadNow() {
  Lived& mine = Mine();
  mine.worked += kReading;
  return now_.load() + mine.waited + mine.worked;
}

int64_t VirtualClock::ThreadCpu() {
  Lived& mine = Mine();
  mine.worked += kReading;
  return mine.worked;
}

void VirtualClock::Wait(int64_t nanoseconds) { Mine().waited += nanoseconds; }
void VirtualClock::Work(int64_t nanoseconds) { Mine().worked += nanoseconds; }

// The lambdas keep a pointer to this clock, which must outlive the WalkClock given out. They
// answer for whichever thread calls them.
WalkClock VirtualClock::ForWalk(unsigned cores) {
  WalkClock clock;
  clock.wall = [this] { return WalkClock::Duration(ThreadNow()); };
  clock.cpu = [this] { return WalkClock::Duration(ThreadCpu()); };
  clock.cores = cores;
  return clock;
}

// ---- The tree's nodes, and the folders open on them ----

enum class MemoryFileSystem::Kind { Folder, File, Link, Special };

// Held jointly by the entry that names it and by the handles open on it, so a node taken out of
// the tree lives on as long as one of those handles does.
struct MemoryFileSystem::Node {
  Kind kind;
  uint64_t id;
  int64_t lastWrite = 0;  // nanoseconds, as a folder's stamp gives them
  int64_t changed = 0;
  uint32_t mode = 0;
  std::vector<std::pair<std::string, NodePtr>> entries;  // in the order they were added
  std::string content;  // a file's bytes, or where a link leads
  bool inUse = false;
  // Calls still to fail: each failure takes one off, and at 0 the calls succeed again.
  int failReads = 0, failReadsAhead = 0, failStamps = 0;
};

// An open folder, as a descriptor is one: it goes on naming the same
// folder whatever happens to its path, and a folder removed from the tree
// lists nothing any more. Its handle is its address.
struct MemoryFileSystem::Open {
  std::shared_ptr<Shared> shared;
  NodePtr node;
};

// The read the calling thread is making, and whether it got as far as
// opening the folder (FolderTree refuses a spare one before that).
struct MemoryFileSystem::Reading {
  ReadOptions how;
  bool opened = false;
};

namespace {
// The innermost Read on this thread, null outside one. It is kept per thread because a read ahead
// may run on another thread at the same time as the walk's own.
thread_local void* currentReading = nullptr;
}  // namespace

class MemoryFileSystem::Call {
 public:
  explicit Call(std::atomic<int>& running) : running_(running) { ++running_; }
  ~Call() { --running_; }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  std::atomic<int>& running_;
};

MemoryFileSystem::MemoryFileSystem(Options options, VirtualClock* clock)
    : FolderTree(options.folderBudget > 0 ? options.folderBudget : 1 << 20, CloseHandle),
      options_(options),
      ownClock_(clock ? nullptr : std::make_unique<VirtualClock>()),
      clock_(clock ? clock : ownClock_.get()),
      shared_(std::make_shared<Shared>()) {
  root_ = MakeNode(Kind::Folder);
  shared_->tree = this;
}

MemoryFileSystem::~MemoryFileSystem() {
  MutexLock lock(shared_->mutex);
  shared_->tree = nullptr;
}

// A native call is a system call, a round trip on a share: made while the
// tree's lock is held, it would keep every other thread that wants the
// tree waiting meanwhile.
void MemoryFileSystem::ExpectNoTreeLock(const char* call) const {
  if (TreeLockHeldHere()) ADD_FAILURE() << call << " was called with the folder tree's lock held";
}

// Under the mutex.
FolderTree::Handle MemoryFileSystem::OpenHandle(NodePtr node) {
  // The handle is a raw owner of the Open: CloseHandle must be called once for each, or the folder
  // counts as held for good.
  shared_->mostHeld = std::max(shared_->mostHeld, ++shared_->held);
  return reinterpret_cast<Handle>(new Open{shared_, std::move(node)});
}

void MemoryFileSystem::CloseHandle(Handle h) {
  std::unique_ptr<Open> open(reinterpret_cast<Open*>(h));
  MutexLock lock(open->shared->mutex);
  if (open->shared->tree) open->shared->tree->ExpectNoTreeLock("close");
  --open->shared->held;
  open->node.reset();
}

const MemoryFileSystem::NodePtr& MemoryFileSystem::NodeOf(Handle h) { return reinterpret_cast<Open*>(h)->node; }

void MemoryFileSystem::RoundTrip() const {
  // Moves the calling thread's virtual time on and doesn't sleep. Callers do it before locking.
  if (options_.roundTrip > 0) clock_->Wait(options_.roundTrip);
}

void MemoryFileSystem::Request(const char* call) const {
  ExpectNoTreeLock(call);
  RoundTrip();
}

// ---- Looking things up (callers hold the mutex) ----

MemoryFileSystem::NodePtr MemoryFileSystem::Find(const Node& folder, std::string_view name) const {
  for (const auto& [entry, node] : folder.entries)
    if (entry == name) return node;
  return nullptr;
}

// The entry `name` of the open folder `dir`, null when it has none; the
// folder must be searchable.
std::error_code MemoryFileSystem::EntryIn(Handle dir, std::string_view name, NodePtr& out) const {
  const Node& parent = *NodeOf(dir);
  if (parent.mode == 0) return Errc(std::errc::permission_denied);
  out = Find(parent, name);
  return {};
}

// As the system resolves a path's text: each folder on the way must be
// searchable, and links are followed, all but a last one unless asked.
std::error_code MemoryFileSystem::Resolve(std::string_view path, bool followLast, int hops,
                                          NodePtr& out) const {
  NodePtr at = root_;
  Names names(path);
  for (std::string_view name; names.Next(name);) {
    bool last = names.AtEnd();
    if (at->kind != Kind::Folder) return Errc(std::errc::not_a_directory);
    if (at->mode == 0) return Errc(std::errc::permission_denied);
    if (name == ".") continue;
    // Never used by the walk; refused rather than guessed at.
    if (name == "..") return Errc(std::errc::cross_device_link);
    NodePtr next = Find(*at, name);
    if (!next) return Errc(std::errc::no_such_file_or_directory);
    if (next->kind == Kind::Link && (!last || followLast)) {
      if (hops >= kMostHops) return Errc(std::errc::too_many_symbolic_link_levels);
      NodePtr target;
      if (auto e = Resolve(next->content, true, hops + 1, target)) return e;
      next = std::move(target);
    }
    at = std::move(next);
  }
  out = std::move(at);
  return {};
}

// A link whose target can't be reached leads to no folder.
bool MemoryFileSystem::LeadsToAFolder(const Node& link) const {
  NodePtr target;
  return !Resolve(link.content, true, 1, target) && target->kind == Kind::Folder;
}

uint32_t MemoryFileSystem::AttributesOf(std::string_view name, const Node& node) const {
  return AttributesOf(name, node.kind == Kind::Folder || (node.kind == Kind::Link && LeadsToAFolder(node)));
}

uint32_t MemoryFileSystem::AttributesOf(std::string_view name, bool folder) {
  uint32_t a = folder ? uint32_t{kAttrDirectory} : 0u;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  return a;
}

FileFacts MemoryFileSystem::FactsOf(const Node& node) const {
  FileFacts facts;
  // A link's size is that of the text it holds, as lstat gives it.
  if (node.kind == Kind::File || node.kind == Kind::Link) facts.size = node.content.size();
  int64_t seconds = node.lastWrite / VirtualClock::kSecond;
  // Division rounds towards zero, but the second wanted is the one the moment falls in: -1.5 s
  // gives -1, and the remainder takes it down to -2.
  if (node.lastWrite < 0 && node.lastWrite % VirtualClock::kSecond != 0) --seconds;
  facts.lastWrite = seconds;
  return facts;
}

FolderStamp MemoryFileSystem::StampOfNode(const Node& folder) const {
  FolderStamp stamp;
  stamp.known = true;
  stamp.volume = 1;
  stamp.index = folder.id;
  stamp.lastWrite = folder.lastWrite;
  stamp.changed = folder.changed;
  stamp.attributes = folder.mode;
  stamp.readAt = clock_->Now();
  return stamp;
}

// As openat with O_DIRECTORY answers, and O_NOFOLLOW below a folder.
std::error_code MemoryFileSystem::OpenFolder(const NodePtr& folder, Handle& out) {
  if (!folder) return Errc(std::errc::no_such_file_or_directory);
  // The link test comes before the general one, so a link gives ELOOP and not ENOTDIR, even when
  // it leads to a folder.
  if (folder->kind == Kind::Link) return Errc(std::errc::too_many_symbolic_link_levels);
  if (folder->kind != Kind::Folder) return Errc(std::errc::not_a_directory);
  if (folder->mode == 0) return Errc(std::errc::permission_denied);
  out = OpenHandle(folder);
  return {};
}

// As fstatat with AT_SYMLINK_NOFOLLOW answers for a folder's stamp.
std::error_code MemoryFileSystem::StampNode(const NodePtr& folder, FolderStamp& out) const {
  if (!folder) return Errc(std::errc::no_such_file_or_directory);
  if (folder->kind == Kind::Link) return Errc(std::errc::too_many_symbolic_link_levels);
  if (folder->kind != Kind::Folder) return Errc(std::errc::not_a_directory);
  // Unlike OpenFolder, there is no test of the mode: a closed folder can still be stamped, since
  // stat asks permission of its parent.
  if (folder->failStamps > 0) {
    --folder->failStamps;
    return Errc(std::errc::io_error);
  }
  out = StampOfNode(*folder);
  return {};
}

// ---- The native calls FolderTree makes, on any thread ----

std::error_code MemoryFileSystem::OpenStartFolder(const std::string& path, Handle& out) {
  ExpectNoTreeLock("OpenStartFolder");
  MutexLock lock(shared_->mutex);
  NodePtr folder;
  if (auto e = Resolve(path, true, 0, folder)) return e;  // a start folder is opened as given
  return OpenFolder(folder, out);
}

std::error_code MemoryFileSystem::OpenFolderIn(Handle dir, std::string_view name, Handle& out) {
  ExpectNoTreeLock("OpenFolderIn");
  MutexLock lock(shared_->mutex);
  if (currentReading) static_cast<Reading*>(currentReading)->opened = true;
  const Node& parent = *NodeOf(dir);
  if (parent.mode == 0) return Errc(std::errc::permission_denied);
  return OpenFolder(Find(parent, name), out);
}

std::error_code MemoryFileSystem::DuplicateFolderHandle(Handle h, Handle& out) {
  ExpectNoTreeLock("DuplicateFolderHandle");
  MutexLock lock(shared_->mutex);
  out = OpenHandle(NodeOf(h));
  return {};
}

std::error_code MemoryFileSystem::ListFolder(Handle h, Folder& out, bool typesLater) {
  Request("ListFolder");
  bool typeNow = options_.untypedListings && !typesLater;
  if (typeNow) {
    size_t entries;
    {
      MutexLock lock(shared_->mutex);
      entries = NodeOf(h)->entries.size();
    }
    for (size_t i = 0; i < entries; ++i) RoundTrip();  // a look-up each, one after the other
  }
  MutexLock lock(shared_->mutex);
  Node& folder = *NodeOf(h);
  bool ahead = currentReading && static_cast<Reading*>(currentReading)->how.spareOnly;
  if (folder.failReads > 0) {
    --folder.failReads;
    return Errc(std::errc::io_error);
  }
  if (ahead && folder.failReadsAhead > 0) {
    --folder.failReadsAhead;
    return Errc(std::errc::io_error);
  }
  for (const auto& [name, node] : folder.entries) {
    FileFacts facts = FactsOf(*node);
    if (options_.untypedListings && typesLater) {
      AddUntypedEntry(out, name, AttributesOf(name, false), false);
      continue;
    }
    if (typeNow) ++counts_[JoinPath(out.Path(), name)].typings;
    AddEntry(out, name, AttributesOf(name, *node), node->kind == Kind::Link,
             options_.listedFacts ? &facts : nullptr);
  }
  return {};
}

// As fstatat answers, now: an entry gone meanwhile is a file.
void MemoryFileSystem::TypeEntryIn(Handle dir, Folder& folder, size_t i) {
  ExpectNoTreeLock("TypeEntryIn");
  if (onTyping) onTyping(JoinPath(folder.Path(), folder.Name(i)));
  RoundTrip();
  MutexLock lock(shared_->mutex);
  ++counts_[JoinPath(folder.Path(), folder.Name(i))].typings;
  NodePtr node = Find(*NodeOf(dir), folder.Name(i));
  if (node)
    SetType(folder, i, AttributesOf(folder.Name(i), *node), node->kind == Kind::Link);
  else
    SetType(folder, i, AttributesOf(folder.Name(i), false), false);
}

std::error_code MemoryFileSystem::StampOpenFolder(Handle h, FolderStamp& out) {
  ExpectNoTreeLock("StampOpenFolder");
  MutexLock lock(shared_->mutex);
  out = StampOfNode(*NodeOf(h));
  return {};
}

std::error_code MemoryFileSystem::StampFolderIn(Handle dir, std::string_view name, FolderStamp& out) {
  Request("StampFolderIn");
  MutexLock lock(shared_->mutex);
  const Node& parent = *NodeOf(dir);
  if (parent.mode == 0) return Errc(std::errc::permission_denied);
  return StampNode(Find(parent, name), out);
}

bool MemoryFileSystem::IsOnAShare(Handle start, const std::string& path) {
  ExpectNoTreeLock("IsOnAShare");
  (void)start;
  (void)path;
  return options_.share;
}

// As fstatat with AT_SYMLINK_NOFOLLOW answers; only FactsAhead calls it.
std::error_code MemoryFileSystem::FileFactsIn(Handle dir, std::string_view name, FileFacts& out) {
  Request("FileFactsIn");
  MutexLock lock(shared_->mutex);
  NodePtr node;
  if (auto e = EntryIn(dir, name, node)) return e;
  if (!node) return Errc(std::errc::no_such_file_or_directory);
  out = FactsOf(*node);
  return {};
}

// As fstatat with AT_SYMLINK_NOFOLLOW answers, a link then followed; only
// FolderTree's LookUp calls it.
std::error_code MemoryFileSystem::EntryKindIn(Handle dir, std::string_view name, EntryKind& out) {
  Request("EntryKindIn");
  MutexLock lock(shared_->mutex);
  NodePtr node;
  if (auto e = EntryIn(dir, name, node)) return e;
  if (!node) {
    out = EntryKind::Absent;
    return {};
  }
  bool isFolder = node->kind == Kind::Folder || (node->kind == Kind::Link && LeadsToAFolder(*node));
  out = isFolder ? EntryKind::Folder : EntryKind::File;
  return {};
}

// Only TextAhead calls it: a file opened ahead of the walk.
std::error_code MemoryFileSystem::OpenFileIn(Handle dir, std::string_view name, bool ahead,
                                             std::unique_ptr<ReadableFile>& out) {
  (void)ahead;
  Request("OpenFileIn");
  MutexLock lock(shared_->mutex);
  NodePtr node;
  if (auto e = EntryIn(dir, name, node)) return e;
  return OpenNode(node, out);
}

// ---- The walk's calls ----

// A read, counted as the file system saw it: refused by the tree for the
// budget before anything was opened, or made.
std::error_code MemoryFileSystem::Read(const std::string& path, ReadOptions how,
                                       const std::function<std::error_code()>& read) {
  Call call(running_);
  if (onRead) onRead(path);
  Reading reading{how};
  struct Current {
    void* outer;
    explicit Current(Reading* r) : outer(std::exchange(currentReading, r)) {}
    ~Current() { currentReading = outer; }
  } current(&reading);
  std::error_code e = read();
  {
    MutexLock lock(shared_->mutex);
    if (how.spareOnly && !reading.opened && e == std::errc::too_many_files_open) {
      ++refused_;
    } else {
      ++reads_;
      Counts& counts = counts_[path];
      ++counts.reads;
      if (how.spareOnly) ++counts.readsAhead;
      if (!e) ++counts.listed;
    }
  }
  if (afterRead) afterRead(path, how.spareOnly, e);
  return e;
}

std::error_code MemoryFileSystem::ReadFolder(const std::string& path, Folder& out) {
  return Read(path, {}, [&] { return FolderTree::ReadFolder(path, out); });
}

std::error_code MemoryFileSystem::ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                                ReadOptions how) {
  return Read(JoinPath(parent.Path(), name), how,
              [&] { return FolderTree::ReadSubfolder(parent, name, out, how); });
}

std::error_code MemoryFileSystem::StampOf(Folder& parent, std::string_view name, FolderStamp& out) {
  out = {};
  Call call(running_);
  std::error_code e = FolderTree::StampOf(parent, name, out);
  std::string path = JoinPath(parent.Path(), name);
  {
    MutexLock lock(shared_->mutex);
    ++stamps_;
    Counts& counts = counts_[path];
    ++counts.stamps;
    if (!e) ++counts.stampsKnown;
  }
  if (afterStamp) afterStamp(path, e);
  return e;
}

std::error_code MemoryFileSystem::TypeEntries(Folder& folder, size_t from, size_t to) {
  Call call(running_);
  std::error_code e = FolderTree::TypeEntries(folder, from, to);
  if (afterTypings) afterTypings(folder.Path(), e);
  return e;
}

// Where its links lead may have changed, and the sizes and times its
// listing gave: they become those a listing made now would give (none for
// an entry gone, which Facts then finds gone).
void MemoryFileSystem::Refresh(Folder& folder) {
  Call call(running_);
  DirRef self(*this);
  if (Borrow(folder, self)) return;
  MutexLock lock(shared_->mutex);
  const Node& dir = *NodeOf(self.get());
  for (size_t i = 0; i < folder.Count(); ++i) {
    NodePtr node = Find(dir, folder.Name(i));
    if (folder.IsLink(i) && node) SetAttributes(folder, i, AttributesOf(folder.Name(i), *node));
    if (!options_.listedFacts) continue;
    FileFacts facts = node ? FactsOf(*node) : FileFacts{};
    SetListedFacts(folder, i, node ? &facts : nullptr);
  }
}

std::error_code MemoryFileSystem::Facts(const Folder& folder, size_t i, FileFacts& out) {
  if (const FileFacts* listed = folder.ListedFacts(i)) {
    out = *listed;
    return {};
  }
  Call call(running_);
  DirRef dir(*this);
  if (auto e = Borrow(folder, dir)) return e;
  RoundTrip();
  MutexLock lock(shared_->mutex);
  const Node& parent = *NodeOf(dir.get());
  if (parent.mode == 0) return Errc(std::errc::permission_denied);
  ++counts_[JoinPath(folder.Path(), folder.Name(i))].facts;
  NodePtr node = Find(parent, folder.Name(i));
  if (!node) return Errc(std::errc::no_such_file_or_directory);
  out = FactsOf(*node);
  return {};
}

std::error_code MemoryFileSystem::FactsAhead(const Folder& folder, size_t i, FileFacts& out) {
  Call call(running_);
  std::error_code e = FolderTree::FactsAhead(folder, i, out);
  Fetched(JoinPath(folder.Path(), folder.Name(i)), &Counts::factsAhead, e);
  return e;
}

std::error_code MemoryFileSystem::TextAhead(const Folder& folder, size_t i, uint64_t offset, size_t most,
                                            std::string& out) {
  Call call(running_);
  std::error_code e = FolderTree::TextAhead(folder, i, offset, most, out);
  Fetched(JoinPath(folder.Path(), folder.Name(i)), &Counts::opensAhead, e);
  return e;
}

void MemoryFileSystem::Fetched(const std::string& path, int Counts::*count, std::error_code e) {
  {
    MutexLock lock(shared_->mutex);
    ++(counts_[path].*count);
  }
  if (afterFetch) afterFetch(path, e);
}

// The folder holding the path's last name, reached as FolderTree reaches
// it: from a folder a walk holds, one name at a time, never through a link.
std::error_code MemoryFileSystem::FindFile(const std::string& path, NodePtr& folder, std::string& name) {
  DirRef dir(*this);
  if (auto e = FolderTree::Resolve(path, dir, name)) return e;
  RoundTrip();
  MutexLock lock(shared_->mutex);
  folder = NodeOf(dir.get());
  if (folder->mode == 0) return Errc(std::errc::permission_denied);
  return {};
}

// FolderTree's, over EntryKindIn.
std::error_code MemoryFileSystem::LookUp(const std::string& path, EntryKind& kind) {
  Call call(running_);
  return FolderTree::LookUp(path, kind);
}

std::error_code MemoryFileSystem::OpenForReading(const std::string& path,
                                                 std::unique_ptr<ReadableFile>& out) {
  Call call(running_);
  NodePtr folder;
  std::string name;
  if (auto e = FindFile(path, folder, name)) return e;
  MutexLock lock(shared_->mutex);
  ++counts_[JoinPath(FolderPart(path), name)].opens;
  return OpenNode(Find(*folder, name), out);
}

// As opening a regular file for reading answers. Under the mutex.
std::error_code MemoryFileSystem::OpenNode(const NodePtr& node, std::unique_ptr<ReadableFile>& out) const {
  if (!node) return Errc(std::errc::no_such_file_or_directory);
  if (node->kind == Kind::Folder) return Errc(std::errc::is_a_directory);
  if (node->kind != Kind::File) return FsErrc::NotRegularFile;
  out = std::make_unique<MemoryReadableFile>(node->content);
  return {};
}

std::error_code MemoryFileSystem::RemoveFile(const std::string& path) { return Delete(path, false); }

std::error_code MemoryFileSystem::CheckRemovable(const std::string& path) { return Delete(path, true); }

std::error_code MemoryFileSystem::Delete(const std::string& path, bool checking) {
  if (NamesFolderItself(path)) return Errc(std::errc::is_a_directory);
  Call call(running_);
  NodePtr folder;
  std::string name;
  if (auto e = FindFile(path, folder, name)) return e;
  MutexLock lock(shared_->mutex);
  auto it = std::find_if(folder->entries.begin(), folder->entries.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == folder->entries.end()) return Errc(std::errc::no_such_file_or_directory);
  const Node& node = *it->second;
  if (node.kind == Kind::Folder) return Errc(std::errc::is_a_directory);
  if (node.kind == Kind::Special) return FsErrc::NotRegularFile;
  if (node.kind == Kind::File) {  // a link goes whoever uses its target
    if (checking && options_.share) return FsErrc::CannotCheck;
    if (node.inUse) return FsErrc::InUse;
  }
  if (checking) return {};
  folder->entries.erase(it);
  Touch(*folder);
  return {};
}

// ---- The tree, as the test shapes it ----

MemoryFileSystem::NodePtr MemoryFileSystem::MakeNode(Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->id = nextId_++;
  node->lastWrite = node->changed = clock_->Now();
  node->mode = kind == Kind::Folder ? kOpenMode : kFileMode;
  return node;
}

// For a folder whose entries changed; rewriting a file leaves its folder's times alone, as on
// POSIX systems.
void MemoryFileSystem::Touch(Node& folder) { folder.lastWrite = folder.changed = clock_->Now(); }

// The folder a path's last name goes in, the path taken as written; with
// `make`, the folders missing on the way are made.
MemoryFileSystem::NodePtr MemoryFileSystem::ParentFor(std::string_view path, bool make) {
  // Mistakes in a test's own paths throw; null is kept for a folder that is missing when make is
  // false.
  if (path.empty() || path[0] != '/') throw std::invalid_argument("not an absolute path: " + std::string(path));
  NodePtr at = root_;
  Names names(FolderPart(path));
  for (std::string_view name; names.Next(name);) {
    NodePtr next = Find(*at, name);
    if (!next) {
      if (!make) return nullptr;
      next = MakeNode(Kind::Folder);
      at->entries.emplace_back(std::string(name), next);
      // On an empty tree "/a/b/f" makes a and b, touching the root and then a; Add touches b when
      // f goes in.
      Touch(*at);
    }
    if (next->kind != Kind::Folder) throw std::invalid_argument("not a folder on the way to " + std::string(path));
    at = std::move(next);
  }
  return at;
}

// Follows no link and asks no permission, so a test can reach a closed folder; a link in last
// place comes back as itself, and "/" gives the root.
MemoryFileSystem::NodePtr MemoryFileSystem::Existing(std::string_view path) const {
  NodePtr at = root_;
  Names names(path);
  for (std::string_view name; names.Next(name);) {
    if (at->kind != Kind::Folder) return nullptr;
    at = Find(*at, name);
    if (!at) return nullptr;
  }
  return at;
}

MemoryFileSystem::NodePtr MemoryFileSystem::ExistingFolder(std::string_view path) const {
  NodePtr node = Existing(path);
  if (!node || node->kind != Kind::Folder) throw std::invalid_argument("no such folder: " + std::string(path));
  return node;
}

bool MemoryFileSystem::Add(const std::string& path, NodePtr node) {
  NodePtr folder = ParentFor(path, true);
  std::string_view name = NamePart(path);
  if (name.empty()) throw std::invalid_argument("no name in " + path);
  if (Find(*folder, name)) return false;
  folder->entries.emplace_back(std::string(name), std::move(node));
  Touch(*folder);
  return true;
}

bool MemoryFileSystem::AddFolder(const std::string& path) {
  MutexLock lock(shared_->mutex);
  return Add(path, MakeNode(Kind::Folder));
}

bool MemoryFileSystem::AddFile(const std::string& path, const std::string& content) {
  MutexLock lock(shared_->mutex);
  NodePtr file = MakeNode(Kind::File);
  file->content = content;
  return Add(path, std::move(file));
}

bool MemoryFileSystem::AddLink(const std::string& path, const std::string& target) {
  MutexLock lock(shared_->mutex);
  NodePtr link = MakeNode(Kind::Link);
  link->content = target;
  return Add(path, std::move(link));
}

bool MemoryFileSystem::AddSpecial(const std::string& path) {
  MutexLock lock(shared_->mutex);
  return Add(path, MakeNode(Kind::Special));
}

namespace {

// As "rm -r" goes: every folder below is emptied, and so changed, before
// it goes; one held meanwhile lists nothing afterwards.
template <typename Node, typename TouchFn>
void Empty(Node& folder, const TouchFn& touch) {
  for (auto& entry : folder.entries)
    if (!entry.second->entries.empty()) Empty(*entry.second, touch);
  if (folder.entries.empty()) return;
  folder.entries.clear();
  touch(folder);
}

}  // namespace

bool MemoryFileSystem::Remove(const std::string& path) {
  MutexLock lock(shared_->mutex);
  NodePtr folder = ParentFor(path, false);
  if (!folder) return false;
  std::string_view name = NamePart(path);
  auto it = std::find_if(folder->entries.begin(), folder->entries.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == folder->entries.end()) return false;
  NodePtr gone = it->second;
  folder->entries.erase(it);
  Touch(*folder);
  Empty(*gone, [this](Node& f) DRAVELL_NO_THREAD_SAFETY_ANALYSIS { Touch(f); });  // run by Empty, within this lock
  return true;
}

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  MutexLock lock(shared_->mutex);
  NodePtr source = ParentFor(from, false);
  if (!source) return false;
  std::string_view name = NamePart(from);
  auto it = std::find_if(source->entries.begin(), source->entries.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == source->entries.end()) return false;
  std::string_view rest;
  if (IsBelow(to, from, rest)) throw std::invalid_argument(from + " can't go inside itself");
  NodePtr target = ParentFor(to, false);
  if (!target) throw std::invalid_argument("no folder to rename into: " + to);
  if (NamePart(to).empty() || Find(*target, NamePart(to))) throw std::invalid_argument("taken: " + to);
  NodePtr moved = it->second;
  source->entries.erase(it);
  Touch(*source);
  target->entries.emplace_back(std::string(NamePart(to)), moved);
  Touch(*target);
  moved->changed = clock_->Now();  // as a rename sets the inode's ctime
  return true;
}

bool MemoryFileSystem::RewriteFile(const std::string& path, const std::string& content) {
  MutexLock lock(shared_->mutex);
  NodePtr file = Existing(path);
  if (!file || file->kind != Kind::File) return false;
  file->content = content;
  file->lastWrite = file->changed = clock_->Now();
  return true;
}

void MemoryFileSystem::SetReadable(const std::string& folder, bool readable) {
  MutexLock lock(shared_->mutex);
  NodePtr node = ExistingFolder(folder);
  node->mode = readable ? kOpenMode : 0;
  node->changed = clock_->Now();  // as chmod sets ctime
}

void MemoryFileSystem::SetInUse(const std::string& file, bool inUse) {
  MutexLock lock(shared_->mutex);
  NodePtr node = Existing(file);
  if (!node || node->kind != Kind::File) throw std::invalid_argument("no such file: " + file);
  node->inUse = inUse;
}

void MemoryFileSystem::FailReads(const std::string& folder, int times) {
  MutexLock lock(shared_->mutex);
  ExistingFolder(folder)->failReads += times;
}

void MemoryFileSystem::FailReadsAhead(const std::string& folder, int times) {
  MutexLock lock(shared_->mutex);
  ExistingFolder(folder)->failReadsAhead += times;
}

void MemoryFileSystem::FailStamps(const std::string& folder, int times) {
  MutexLock lock(shared_->mutex);
  ExistingFolder(folder)->failStamps += times;
}

// ---- What it was asked ----

int MemoryFileSystem::HeldFolders() const {
  MutexLock lock(shared_->mutex);
  return shared_->held;
}

int MemoryFileSystem::MostHeld() const {
  MutexLock lock(shared_->mutex);
  return shared_->mostHeld;
}

int MemoryFileSystem::ReadsMade() const {
  MutexLock lock(shared_->mutex);
  return reads_;
}

int MemoryFileSystem::RefusedReads() const {
  MutexLock lock(shared_->mutex);
  return refused_;
}

int MemoryFileSystem::StampsMade() const {
  MutexLock lock(shared_->mutex);
  return stamps_;
}

MemoryFileSystem::Counts MemoryFileSystem::CountsOf(const std::string& path) const {
  MutexLock lock(shared_->mutex);
  auto it = counts_.find(path);
  return it == counts_.end() ? Counts{} : it->second;
}

}  // namespace dravell::testing
