#pragma once
// A file system held in memory, on a virtual clock: the walk and its
// reading ahead tried on trees of any shape, changed at any chosen moment,
// failing on demand, with no sleeping to let folder times age and no
// second user to make a folder unreadable. Only the native calls are its
// own: held folders, their budget, letting them go and opening them again,
// and following a path one name at a time are FolderTree's, as on a real
// system. It answers as the POSIX one does (names starting with "." are
// hidden, a link is never followed below a held folder) and counts what it
// was asked, so that a test can tell a listing read ahead and used from
// one read again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderTree.h"
#include "platform/Mutex.h"
#include "scan/WalkClock.h"

namespace dravell::testing {

// Time in nanoseconds since 1970 UTC, of two kinds:
// - the file system's, that every change and every read is stamped with:
//   it stands still until the test moves it (Advance);
// - each thread's own, which the walk measures by: the file system's, and
//   what that thread has waited for (the round trips of its requests) and
//   worked (what the test says its handling of an event took, and a little
//   for every reading of the clock) since it first looked.
// So whatever the machine does, a duration a thread measures is what it
// asked and did, and a moment it reads is where its own work has brought
// it. A thread lives on one clock at a time: looking at another starts it
// afresh there.
class VirtualClock {
 public:
  static constexpr int64_t kSecond = 1'000'000'000;
  static constexpr int64_t kMicrosecond = 1'000;
  // What reading the clock costs the thread that reads it: a loop that
  // spins on the clock comes to its end.
  static constexpr int64_t kReading = 100;

  explicit VirtualClock(int64_t start = int64_t{1'700'000'000} * kSecond);
  int64_t Now() const { return now_.load(); }
  void Advance(int64_t nanoseconds) { now_ += nanoseconds; }

  // The calling thread's.
  int64_t ThreadNow();
  int64_t ThreadCpu();
  void Wait(int64_t nanoseconds);
  void Work(int64_t nanoseconds);

  // The walk's clock on it, for a machine of `cores` processors.
  WalkClock ForWalk(unsigned cores);

 private:
  struct Lived;
  Lived& Mine();
  const uint64_t id_;
  std::atomic<int64_t> now_;
};

class MemoryFileSystem : public FolderTree {
 public:
  struct Options {
    // Its folders say they are on a share (the walk then checks ahead),
    // and CheckRemovable can't tell, as on one.
    bool share = false;
    // Folders that may be held at once (FolderTree's budget); 0: as many
    // as asked.
    int folderBudget = 0;
    // Listings carry each entry's size and time, as Windows' do.
    bool listedFacts = false;
    // What each request waits on the thread making it, in nanoseconds: a
    // listing, a look-up, a file's facts, an open, a delete.
    int64_t roundTrip = 0;
    // Listings give no entry's kind, as some shares give none: each entry
    // is looked up, one request each (counted in `typings`).
    bool untypedListings = false;
  };

  // What was asked about one path.
  struct Counts {
    int reads = 0;        // reads made (refused ones aside), failed or not
    int readsAhead = 0;   // of them, those asked with spareOnly
    int listed = 0;       // of them, those that listed the folder
    int stamps = 0;       // StampOf calls
    int stampsKnown = 0;  // of them, those that gave a stamp
    int facts = 0;        // a file's: Facts calls that asked the file
    int factsAhead = 0;   // FactsAhead calls
    int opens = 0;        // OpenForReading calls
    int opensAhead = 0;   // files opened by TextAhead
    int typings = 0;      // an entry's: look-ups of its kind, for a listing
  };

  MemoryFileSystem() : MemoryFileSystem(Options{}) {}
  explicit MemoryFileSystem(Options options, VirtualClock* clock = nullptr);
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  std::error_code ReadFolder(const std::string& path, Folder& out) override;
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                ReadOptions how = {}) override;
  std::error_code StampOf(Folder& parent, std::string_view name, FolderStamp& out) override;
  std::error_code TypeEntries(Folder& folder, size_t from, size_t to) override;
  void Refresh(Folder& folder) override;
  std::error_code Facts(const Folder& folder, size_t i, FileFacts& out) override;
  std::error_code FactsAhead(const Folder& folder, size_t i, FileFacts& out) override;
  std::error_code TextAhead(const Folder& folder, size_t i, uint64_t offset, size_t most,
                            std::string& out) override;
  std::error_code LookUp(const std::string& path, EntryKind& kind) override;
  std::error_code OpenForReading(const std::string& path,
                                 std::unique_ptr<ReadableFile>& out) override;
  std::error_code RemoveFile(const std::string& path) override;
  std::error_code CheckRemovable(const std::string& path) override;

  // The tree. Paths are absolute, "/"-separated, and taken as written:
  // no link is followed. Adding makes the missing folders above; it gives
  // false when the name is taken already, as removing, renaming and
  // rewriting do when there is nothing of that kind there. Any other
  // misuse (a file where a folder should be) throws.
  bool AddFolder(const std::string& path);
  bool AddFile(const std::string& path, const std::string& content = "");
  bool AddLink(const std::string& path, const std::string& target);
  bool AddSpecial(const std::string& path);  // like a FIFO: never opened, never deleted
  bool Remove(const std::string& path);      // a folder with all it holds
  bool Rename(const std::string& from, const std::string& to);
  // Changes only the file's size and time: its folder's stay as they were.
  bool RewriteFile(const std::string& path, const std::string& content);
  // Unreadable: neither listed nor searched, by anyone (its own stamp shows it).
  void SetReadable(const std::string& folder, bool readable);
  void SetInUse(const std::string& file, bool inUse);

  // The next `times` reads of the folder fail with an I/O error; or only
  // of those asked with spareOnly (reads ahead); or the next `times`
  // stamps taken of it.
  void FailReads(const std::string& folder, int times);
  void FailReadsAhead(const std::string& folder, int times);
  void FailStamps(const std::string& folder, int times);

  VirtualClock& Clock() { return *clock_; }

  // Runs as each folder read is asked for, before it is made (and before
  // a spare one may be refused), on the thread asking, outside every lock
  // of this file system: it may change the tree. Set it before any walk.
  std::function<void(const std::string& path)> onRead;
  // Runs as each read asked for is over (made, failed or refused), on the
  // thread that asked, outside every lock; `ahead` for one asked with
  // spareOnly.
  std::function<void(const std::string& path, bool ahead, std::error_code e)> afterRead;
  // Runs as each StampOf is over, on the thread that asked, outside every
  // lock.
  std::function<void(const std::string& path, std::error_code e)> afterStamp;
  // Runs as each FactsAhead or TextAhead is over (made or refused), on
  // the thread that asked, outside every lock: `path` is the file's.
  std::function<void(const std::string& path, std::error_code e)> afterFetch;
  // Runs as the kind of an entry a listing left untyped is looked up, on
  // the thread asking, before it is, outside every lock: `path` is the
  // entry's.
  std::function<void(const std::string& path)> onTyping;
  // Runs as each TypeEntries is over, on the thread that asked, outside
  // every lock: `path` is the folder's.
  std::function<void(const std::string& path, std::error_code e)> afterTypings;

  // Folders open now, whoever holds them (a walk, or one call alone), and
  // the most open at once so far.
  int HeldFolders() const;
  int MostHeld() const;
  int ReadsMade() const;     // every read of a folder made, failed or not
  int RefusedReads() const;  // spare reads refused for the budget
  int StampsMade() const;
  // Calls inside this file system now, on any thread.
  int CallsRunning() const { return running_.load(); }
  Counts CountsOf(const std::string& path) const;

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
  enum class Kind;
  struct Node;
  // What an open folder needs once its file system may be gone.
  struct Shared {
    Mutex mutex;
    int held DRAVELL_GUARDED_BY(mutex) = 0;
    int mostHeld DRAVELL_GUARDED_BY(mutex) = 0;
    const MemoryFileSystem* tree DRAVELL_GUARDED_BY(mutex) = nullptr;  // while it lives
  };
  struct Open;
  struct Reading;
  class Call;
  using NodePtr = std::shared_ptr<Node>;

  static void CloseHandle(Handle h);
  void ExpectNoTreeLock(const char* call) const;
  Handle OpenHandle(NodePtr node) DRAVELL_REQUIRES(shared_->mutex);
  static const NodePtr& NodeOf(Handle h);

  // Under shared_->mutex, all of them.
  NodePtr Find(const Node& folder, std::string_view name) const DRAVELL_REQUIRES(shared_->mutex);
  std::error_code EntryIn(Handle dir, std::string_view name, NodePtr& out) const DRAVELL_REQUIRES(shared_->mutex);
  std::error_code Resolve(std::string_view path, bool followLast, int hops, NodePtr& out) const DRAVELL_REQUIRES(shared_->mutex);
  bool LeadsToAFolder(const Node& link) const DRAVELL_REQUIRES(shared_->mutex);
  uint32_t AttributesOf(std::string_view name, const Node& node) const DRAVELL_REQUIRES(shared_->mutex);
  static uint32_t AttributesOf(std::string_view name, bool folder);
  FileFacts FactsOf(const Node& node) const DRAVELL_REQUIRES(shared_->mutex);
  FolderStamp StampOfNode(const Node& folder) const DRAVELL_REQUIRES(shared_->mutex);
  std::error_code StampNode(const NodePtr& folder, FolderStamp& out) const DRAVELL_REQUIRES(shared_->mutex);
  std::error_code OpenFolder(const NodePtr& folder, Handle& out) DRAVELL_REQUIRES(shared_->mutex);
  NodePtr MakeNode(Kind kind) DRAVELL_REQUIRES(shared_->mutex);
  void Touch(Node& folder) DRAVELL_REQUIRES(shared_->mutex);
  NodePtr Existing(std::string_view path) const DRAVELL_REQUIRES(shared_->mutex);
  NodePtr ExistingFolder(std::string_view path) const DRAVELL_REQUIRES(shared_->mutex);
  NodePtr ParentFor(std::string_view path, bool make) DRAVELL_REQUIRES(shared_->mutex);
  bool Add(const std::string& path, NodePtr node) DRAVELL_REQUIRES(shared_->mutex);

  // A file's entry, reached as FolderTree reaches the folder holding it.
  std::error_code FindFile(const std::string& path, NodePtr& folder, std::string& name);
  std::error_code Delete(const std::string& path, bool checking);
  std::error_code Read(const std::string& path, ReadOptions how, const std::function<std::error_code()>& read);
  void Fetched(const std::string& path, int Counts::*count, std::error_code e);
  std::error_code OpenNode(const NodePtr& node, std::unique_ptr<ReadableFile>& out) const;
  void RoundTrip() const;
  // A native call that asks the server: never under the tree's lock, one
  // round trip.
  void Request(const char* call) const;

  Options options_;
  std::unique_ptr<VirtualClock> ownClock_;
  VirtualClock* clock_;
  std::shared_ptr<Shared> shared_;  // outlives it while a folder is held
  NodePtr root_ DRAVELL_GUARDED_BY(shared_->mutex);
  uint64_t nextId_ DRAVELL_GUARDED_BY(shared_->mutex) = 1;
  int reads_ DRAVELL_GUARDED_BY(shared_->mutex) = 0;
  int refused_ DRAVELL_GUARDED_BY(shared_->mutex) = 0;
  int stamps_ DRAVELL_GUARDED_BY(shared_->mutex) = 0;
  std::map<std::string, Counts> counts_ DRAVELL_GUARDED_BY(shared_->mutex);
  std::atomic<int> running_{0};
};

}  // namespace dravell::testing
