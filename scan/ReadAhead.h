#pragma once
// Reads the folders a depth-first walk will enter next on worker threads,
// while the walk is still busy with the ones before them, so that several
// reads are in flight at once: what a file server's round trips need.
//
// Only where a listing comes from changes. The walk stays on its own
// thread and takes every folder in its own order; the workers only read
// subfolders (on a share, the kinds of their entries that a listing gives
// none of are looked up by several at once), look up their stamps and
// fetch files' facts and texts (the calls of the file system made for any
// thread). Reads are begun in the order the walk will need them (depth
// first, from where it stands), at most `width` in flight and a bounded
// number of listings held ahead. A folder read ahead is probed, when the
// walk reaches it, to be still the one read (else it is read again then),
// and a read that failed is tried again then, so the walk sees what
// reading it at that moment would show. The threads are Workers', the
// bounds AheadBudget's, the looks made ahead on a share AheadLooks', the
// width the WidthPolicy's; what is here is the order.
// Its time is the walk's clock.
//
// The words of reading ahead, as this code and ARCHITECTURE.md use them:
//   look    anything fetched ahead of the walk on a worker: a folder's
//           listing (a read), its stamp (a probe), a file's size and time
//           (its facts), a file's text.
//   probe   a look at a folder's stamp: whether a listing read earlier
//           still shows the folder as it is.
//   fresh   a look recent enough to stand for one made now (StandsFor).
//   stands  what a fresh look does: its answer is taken as one made now.
//   width   how many reads are in flight at once (WidthPolicy).
//   budget  what is held ahead: listings and their memory (AheadBudget);
//           the folder tree's handles are its own budget (HandleBudget).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "scan/AheadBudget.h"
#include "scan/AheadLooks.h"
#include "scan/AheadTally.h"
#include "scan/MovingAverage.h"
#include "scan/WalkClock.h"
#include "scan/WidthPolicy.h"
#include "scan/Workers.h"

namespace dravell {

// Which folder the walk needs next, and what it holds ahead of itself.
class ReadAhead {
 public:
  // Whether the walk, once in folder `listing` at `level`, enters entry i.
  using Enters = std::function<bool(const Folder& listing, size_t i, int level)>;
  // Whether the walk, once in folder `listing`, asks the size and time of
  // entry i; and, in textAt, from where it reads a text of the file (as
  // ReadText gives it), or -1 for none.
  using Asks = std::function<bool(const Folder& listing, size_t i, int64_t& textAt)>;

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
    // The looks made ahead at one of the files the walk reports, on a
    // share: its size and time, and its text (when the walk reads one).
    struct FileLooks {
      size_t entry;
      std::unique_ptr<AheadLooks::FactsLook> facts;
      std::unique_ptr<AheadLooks::TextLook> text;
    };
    // Where it stands, as the walk's thread sees it. Typing: listed, with
    // the kinds of some entries being looked up.
    enum class State { Entered, InFlight, Typing, Read, Failed };
    // A part of its read, on any thread: the parent stays held until it
    // has run.
    struct Job : Workers::Job {
      explicit Job(Node& n) : node(n) {}
      bool IsReading() const { return this == &node.reading_; }
      Node& node;
    };
    // The listing.
    struct Reading : Job {
      using Job::Job;
      void Run() override;
      void RunningHere(bool awaited) override;
    };
    // The kinds of entries [from, to) that the listing gave none of.
    struct Typing : Job {
      Typing(Node& n, size_t f, size_t t, size_t count) : Job(n), from(f), to(t), lookups(count) {}
      void Run() override;
      size_t from, to;
      size_t lookups;  // the untyped entries among them
      std::error_code error;
      WalkClock::Duration took{};  // on the walk's clock, where it ran
      bool taken = false;           // its end taken in, on the walk's thread
    };
    Node(ReadAhead& owner, int level) : owner_(owner), level_(level), reading_(*this) {}

    ReadAhead& owner_;
    int level_;
    Node* parent_ = nullptr;
    size_t entry_ = 0;  // in its parent's listing
    // The last entry the walk entered from it; kNone before the first.
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t entered_ = kNone;
    bool listed_ = false;  // its subfolders_ are known
    State state_ = State::Entered;
    Reading reading_;
    std::error_code readError_;
    // When the walk asked for its read (or began it itself): no later than
    // the read began, on the walk's own clock.
    WalkClock::Duration readAskedAt_{};
    WalkClock::Duration readTook_{};  // its listing, where it ran
    WalkClock::Duration typingTook_{};  // and its look-ups of kinds, all parts' together
    bool typesLater_ = false;         // the kinds a listing gives none of: by Typing
    std::vector<std::unique_ptr<Typing>> typings_;  // while Typing
    bool madeOnArrival_ = false;  // by the walk's thread, as it got there
    std::unique_ptr<AheadLooks::Probe> probe_;  // once read, on a share
    bool filesListed_ = false;      // files_ is known
    std::vector<FileLooks> files_;  // in entry order
    AheadBudget::Token token_;                   // while held ahead of the walk
    std::vector<size_t> subfolders_;  // the entries the walk will enter
    size_t next_ = 0;                 // the first of them not entered yet
    std::deque<std::unique_ptr<Node>> ahead_;  // begun for subfolders_[next_...]
  };

  // What reading ahead did for the walk (AheadTally.h).
  using Tally = AheadTally;

  // width: reads in flight at once; 0: none, every folder is read when it
  // is entered; negative: chosen as the walk goes (WidthPolicy::For).
  // asks: what the walk asks of files, fetched ahead with their folder on
  // a share.
  ReadAhead(FileSystem& fs, int width, Enters enters, WalkClock clock = WalkClock::System(),
            Asks asks = {});
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The walk enters its start folder, or entry i of the folder it is in.
  // The node always comes back (its listing empty on failure).
  std::unique_ptr<Node> EnterStart(const std::string& folder, std::error_code& failed);
  std::unique_ptr<Node> Enter(Node& parent, size_t i, std::error_code& failed);
  // Entry i of the folder the walk is in: its size and time, fetched ahead
  // where that stands for a look made now, else asked now.
  std::error_code Facts(Node& node, size_t i, FileFacts& out);
  // Its text fetched ahead, where that stands for one read now; null: the
  // walk reads it itself.
  const std::string* Text(Node& node, size_t i);
  // Takes in finished reads and begins more; cheap when there is nothing new.
  void Poll();
  Tally Tallied() const;

 private:
  using State = Node::State;
  struct Slot {
    Node* parent;
    size_t index;  // into parent->subfolders_
  };

  std::unique_ptr<Node> ReadNow(Node& parent, size_t i, std::error_code& failed);
  std::unique_ptr<Node> ReadFirstAlone(Node& start);
  void HoldListing(Node& node);
  void Entered(Node& node);
  void TearDown(Node& node);
  void ListSubfolders(Node& node);
  void SetWidth(int width);
  bool AwaitRead(Node& node);
  bool StillTheSame(Node& parent, size_t i, Node& node);
  bool Fresh(const Node& node) const;
  void BeginLooksFrom(Node& from, WalkClock::Duration now, bool again);
  bool MakingLooksAhead() const;
  void CollectLooks(Node& node, bool folders, std::vector<AheadLooks::Look*>& out);
  void AddLooks(Node& node, std::vector<AheadLooks::Look*>& out);
  void ListFiles(Node& node);
  static Node::FileLooks* LooksAt(Node& node, size_t i);
  void DropLooks(Node& node);
  bool TakeProbe(Node& node);
  bool AnswerOf(AheadLooks::Look& look, bool makeNow, const std::function<void()>& alongside = {});
  bool FilesWorthLookingAhead() const;
  void Finish(Node& node);
  bool BeginTyping(Node& node);
  void FinishTyping(Node::Typing& typing);
  void Listed(Node& node);
  void FinishJob(Node::Job& job);
  void FinishRan();
  void BeginMore();
  bool NextToBegin(Slot& slot);
  static bool NextBelow(Node& node, Slot& slot);

  FileSystem& fs_;
  const int givenWidth_;  // the width the walk was given
  int width_ = 0;    // the width now
  Enters enters_;
  Asks asks_;
  WalkClock clock_;
  std::unique_ptr<WidthPolicy> policy_;
  AheadBudget budget_;
  std::unique_ptr<Workers> workers_;
  std::unique_ptr<AheadLooks> looks_;
  std::vector<Node*> path_;  // the folders the walk is in, outermost first
  bool moved_ = false;       // the walk went somewhere since reads were last begun
  MovingAverage<WalkClock::Duration> readTime_;  // a read ahead's, lately
  size_t lookedAt_ = 0;  // folders whose looks LookAhead has collected
  Tally tally_;
};

}  // namespace dravell
