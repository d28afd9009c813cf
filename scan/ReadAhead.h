#pragma once
// Reads the folders a depth-first walk will enter next on worker threads,
// while the walk is still busy with the ones before them, so that several
// reads are in flight at once: what a file server's round trips need.
//
// Only where a listing comes from changes. The walk stays on its own
// thread and takes every folder in its own order; the workers only read
// subfolders and look up their stamps (the two calls of the file system
// made for any thread). Reads are begun in the order the walk will need them
// (depth first, from where it stands), at most `width` in flight and a
// bounded number of listings held ahead. A folder read ahead is checked,
// when the walk reaches it, to be still the one read (else it is read
// again then), and a read that failed is tried again then, so the walk
// sees what reading it at that moment would show. On a share, where that
// check is a round trip, the workers make it for the next few folders
// while the walk makes its own, and it stands for one made on arrival if
// it began no longer before than twice the time it took.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "scan/WidthControl.h"

namespace dravell {

class ReadAhead {
 public:
  // Whether the walk, once in folder `listing` at `level`, enters entry i.
  using Enters = std::function<bool(const Folder& listing, size_t i, int level)>;

  // A folder of the walk, or one read ahead of it: its listing, and the
  // reads begun for the subfolders the walk will enter, in that order.
  // Destroying one (always on the walk's thread) waits for reads of it
  // still running, and drops what was read ahead below it.
  class Node {
   public:
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    Folder listing;

   private:
    friend class ReadAhead;
    // Where it stands, as the walk's thread sees it.
    enum class State { Entered, InFlight, Read, Failed };
    // Where its read stands, shared with the workers (under the mutex).
    enum class Progress { Queued, Running, Ran };
    Node(ReadAhead& owner, int level) : owner_(owner), level_(level) {}

    ReadAhead& owner_;
    int level_;
    size_t entry_ = 0;  // in its parent's listing
    // The last entry the walk entered from it; kNone before the first.
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t entered_ = kNone;
    bool listed_ = false;  // its subfolders_ are known
    State state_ = State::Entered;
    Progress progress_ = Progress::Ran;
    std::error_code readError_;
    // Once read, the check that it is still the folder read, begun on a
    // share shortly before the walk gets there: its stamp then.
    bool checkBegun_ = false;
    FolderStamp checkStamp_;
    std::error_code checkError_;
    Node* parent_ = nullptr;
    Progress checkProgress_ = Progress::Ran;
    std::chrono::steady_clock::time_point checkStarted_, checkEnded_;
    size_t footprint_ = 0;
    std::vector<size_t> subfolders_;  // the entries the walk will enter
    size_t next_ = 0;                 // the first of them not entered yet
    std::deque<std::unique_ptr<Node>> ahead_;  // begun for subfolders_[next_...]
  };

  // width: reads in flight at once; 0: none, every folder is read when it
  // is entered; negative: chosen as the walk goes (WidthControl), up to
  // what the file system suggests for the start folder.
  ReadAhead(FileSystem& fs, int width, Enters enters,
            WidthControl::Clocks clocks = WidthControl::SystemClocks());
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The walk enters its start folder, or entry i of the folder it is in.
  // The node always comes back (its listing empty on failure).
  std::unique_ptr<Node> EnterStart(const std::string& folder, std::error_code& failed);
  std::unique_ptr<Node> Enter(Node& parent, size_t i, std::error_code& failed);
  // Takes in finished reads and begins more; cheap when there is nothing new.
  void Poll();

  int Width() const { return width_; }

 private:
  using State = Node::State;
  using Progress = Node::Progress;
  struct Slot {
    Node* parent;
    size_t index;  // into parent->subfolders_
  };

  std::unique_ptr<Node> ReadNow(Node& parent, size_t i, std::error_code& failed);
  void Entered(Node& node);
  void Settle(Node& node);
  void ListSubfolders(Node& node);
  void SetWidth(int width);
  bool AwaitRead(Node& node);
  void Read(Node& node);
  bool TakeCheck(Node& node);
  bool Still(Node& parent, size_t i, Node& node);
  void NoteCheckTime(std::chrono::steady_clock::duration took);
  void CollectNext(Node& node, std::vector<Node*>& out);
  void BeginChecks(const std::vector<Node*>& nodes, std::chrono::steady_clock::time_point now);
  void Finish(Node& node);
  void FinishRan();
  void BeginMore();
  bool NextToBegin(Slot& slot);
  static bool NextBelow(Node& node, Slot& slot);
  void Unqueue(Node* node);
  void NoteQueued();
  void RunCheck(Node& node, std::unique_lock<std::mutex>& lock);
  void StartWorkers(int count);
  void Work(int index);

  FileSystem& fs_;
  int width_;
  bool adaptive_;
  Enters enters_;
  WidthControl::Clocks clocks_;
  std::unique_ptr<WidthControl> control_;
  size_t maxAhead_ = 0;        // reads begun and not entered yet, at most
  size_t maxAheadBytes_ = 0;   // memory their listings take, at most
  // Every thread of the walk has a core to itself: only then does waiting
  // spin a moment before sleeping pay, or the walk's thread making reads
  // queued for the workers.
  bool coreEach_ = false;
  bool checksAhead_ = false;   // folders are checked ahead of the walk
  std::chrono::steady_clock::duration checkTime_{};  // a check's, lately
  size_t checksTimed_ = 0;
  // Walk's thread only:
  std::vector<Node*> path_;  // the folders the walk is in, outermost first
  size_t ahead_ = 0;
  size_t aheadBytes_ = 0;
  bool moved_ = false;   // the walk went somewhere since reads were last begun
  // Shared with the workers, under mutex_:
  std::mutex mutex_;
  std::condition_variable work_;  // something to run, or stop
  std::condition_variable ran_;   // a read has run
  std::deque<Node*> queue_;   // reads to make
  std::deque<Node*> checks_;  // checks to make, before any read
  std::vector<Node*> ranList_;
  int waiting_ = 0;  // the walk's thread, for a read to have run
  bool stop_ = false;
  std::atomic<bool> stopping_{false};  // stop_, for a worker spinning unlocked
  std::atomic<size_t> queued_{0};      // reads and checks queued, likewise
  std::atomic<bool> anyRan_{false};     // ranList_ may hold some
  std::atomic<unsigned> ranCount_{0};  // reads run so far, to spin on
  int active_ = 0;  // the workers that take work: the first width_ of them
  std::vector<std::thread> workers_;
};

}  // namespace dravell
