#include "scan/ReadAhead.h"

#include <algorithm>

#include "scan/EraseOne.h"
#include "scan/Tuning.h"

namespace dravell {

ReadAhead::Node::~Node() {
  ahead_.clear();  // first: their reads are made in this folder
  owner_.DropLooks(*this);
  owner_.TearDown(*this);
}

void ReadAhead::Node::Reading::Run() {
  Folder& parent = node.parent_->listing;
  const WalkClock& clock = node.owner_.clock_;
  WalkClock::Duration started = clock.wall();
  try {
    node.readError_ = node.owner_.fs_.ReadSubfolder(parent, parent.Name(node.entry_), node.listing,
                                                    {/*stamp=*/true, /*spareOnly=*/true, node.typesLater_});
  } catch (const std::bad_alloc&) {
    node.readError_ = std::make_error_code(std::errc::not_enough_memory);
  }
  node.readTook_ = clock.wall() - started;
}

// A read made by the walk's thread as it waits is as recent as it began;
// the awaited one is made on arrival.
void ReadAhead::Node::Reading::RunningHere(bool awaited) {
  node.readAskedAt_ = node.owner_.clock_.wall();
  node.madeOnArrival_ |= awaited;
}

void ReadAhead::Node::Typing::Run() {
  const WalkClock& clock = node.owner_.clock_;
  WalkClock::Duration began = clock.wall();
  error = node.owner_.fs_.TypeEntries(node.listing, from, to);
  took = clock.wall() - began;
}

ReadAhead::ReadAhead(FileSystem& fs, int width, Enters enters, WalkClock clock, Asks asks)
    : fs_(fs), givenWidth_(width), enters_(std::move(enters)), asks_(std::move(asks)), clock_(std::move(clock)) {}

ReadAhead::~ReadAhead() = default;

ReadAhead::Node::FileLooks* ReadAhead::LooksAt(Node& node, size_t i) {
  auto it = std::lower_bound(node.files_.begin(), node.files_.end(), i,
                             [](const Node::FileLooks& f, size_t entry) { return f.entry < entry; });
  return it != node.files_.end() && it->entry == i ? &*it : nullptr;
}

// The look's answer, where one made ahead stands for one made now; else,
// when `makeNow`, the look made now by a worker (with whatever `alongside`
// begins) while the walk keeps the reads going. False: the walk looks
// itself.
bool ReadAhead::AnswerOf(AheadLooks::Look& look, bool makeNow, const std::function<void()>& alongside) {
  auto meanwhile = [this] {
    FinishRan();
    BeginMore();
  };
  WalkClock::Duration arrival = clock_.wall();
  if (looks_->Await(look, arrival, meanwhile)) return true;
  if (!makeNow) return false;
  looks_->BeginNow(look, arrival);
  if (alongside) alongside();
  return looks_->Await(look, arrival, meanwhile);
}

// Where the listing gave them (and Refresh kept them), they are what a
// look made now would answer.
std::error_code ReadAhead::Facts(Node& node, size_t i, FileFacts& out) {
  Node::FileLooks* looks = node.listing.ListedFacts(i) ? nullptr : LooksAt(node, i);
  if (looks && looks->facts && AnswerOf(*looks->facts, MakingLooksAhead() && FilesWorthLookingAhead()) &&
      !looks->facts->error) {
    out = looks->facts->facts;
    return {};
  }
  if (!looks_->OnAShare() || node.listing.ListedFacts(i)) return fs_.Facts(node.listing, i, out);
  // Timed, so that whether fetching ahead pays is known again.
  WalkClock::Duration started = clock_.wall();
  std::error_code e = fs_.Facts(node.listing, i, out);
  looks_->NoteTime(AheadLooks::kFacts, clock_.wall() - started);
  return e;
}

// While a file's size and time take a round trip: where they come back at
// once, a worker fetching them only adds its hand-over.
bool ReadAhead::FilesWorthLookingAhead() const { return looks_->WorthMakingAhead(AheadLooks::kFacts); }

const std::string* ReadAhead::Text(Node& node, size_t i) {
  Node::FileLooks* looks = LooksAt(node, i);
  if (looks && looks->text && AnswerOf(*looks->text, MakingLooksAhead() && FilesWorthLookingAhead()) &&
      !looks->text->error)
    return &looks->text->text;
  return nullptr;
}

std::unique_ptr<ReadAhead::Node> ReadAhead::EnterStart(const std::string& folder,
                                                       std::error_code& failed) {
  std::unique_ptr<Node> node(new Node(*this, 0));
  failed = fs_.ReadFolder(folder, node->listing);
  bool share = !failed && node->listing.OnAShare();
  policy_ = WidthPolicy::For(givenWidth_, share, !failed, clock_);
  // Spinning pays only where the walk and every reader have a core each.
  bool spin = static_cast<unsigned>(policy_->Most()) + 1 <= clock_.cores;
  workers_ = std::make_unique<Workers>(spin, clock_.wall);
  looks_ = std::make_unique<AheadLooks>(*workers_, share);
  SetWidth(policy_->Width());
  std::unique_ptr<Node> first = failed ? nullptr : ReadFirstAlone(*node);
  if (!failed) ListSubfolders(*node);
  if (first && !node->subfolders_.empty() && node->subfolders_.front() == first->entry_) {
    first->token_ = budget_.Take();
    HoldListing(*first);
    node->ahead_.push_back(std::move(first));
  }
  first.reset();  // not read ahead after all: read again on arrival
  Entered(*node);
  return node;
}

// Where the width is found by timing a read made alone (on a share), that
// read is the start folder's first subfolder, made now, before the walk
// looks at the start folder's own files: the reads ahead it lets begin
// are then in flight while those looks are made, not only after them. It
// is then one read ahead, and stands or is probed on arrival as any.
std::unique_ptr<ReadAhead::Node> ReadAhead::ReadFirstAlone(Node& start) {
  if (width_ != 0 || !policy_->TimesReadsAlone()) return nullptr;
  const Folder& listing = start.listing;
  size_t i = 0;
  while (i < listing.Count() && !enters_(listing, i, start.level_)) ++i;
  if (i == listing.Count()) return nullptr;
  std::unique_ptr<Node> node(new Node(*this, start.level_ + 1));
  node->parent_ = &start;
  node->entry_ = i;
  WalkClock::Duration started = clock_.wall();
  if (fs_.ReadSubfolder(start.listing, listing.Name(i), node->listing, {/*stamp=*/true})) return nullptr;
  node->readAskedAt_ = started;
  node->readTook_ = clock_.wall() - started;
  readTime_.Add(node->readTook_);
  SetWidth(policy_->ReadAlone(node->readTook_));
  node->state_ = State::Read;
  return node;
}

std::unique_ptr<ReadAhead::Node> ReadAhead::Enter(Node& parent, size_t i, std::error_code& failed) {
  parent.entered_ = i;
  Poll();
  // Reads begun for subfolders the walk went past without entering them.
  while (parent.next_ < parent.subfolders_.size() && parent.subfolders_[parent.next_] < i) {
    if (!parent.ahead_.empty()) parent.ahead_.pop_front();
    ++parent.next_;
  }
  std::unique_ptr<Node> node;
  if (parent.next_ < parent.subfolders_.size() && parent.subfolders_[parent.next_] == i) {
    ++parent.next_;
    if (!parent.ahead_.empty()) {
      node = std::move(parent.ahead_.front());
      parent.ahead_.pop_front();
    }
  }
  if (node && AwaitRead(*node) && StillTheSame(parent, i, *node)) {
    ++tally_.readsUsed;
    node->token_ = {};  // the walk holds it now, not the budget
    node->state_ = State::Entered;
    Entered(*node);
    failed.clear();
    return node;
  }
  node.reset();  // gone, changed or failed meanwhile: read it as it is now
  return ReadNow(parent, i, failed);
}

std::unique_ptr<ReadAhead::Node> ReadAhead::ReadNow(Node& parent, size_t i, std::error_code& failed) {
  std::unique_ptr<Node> node(new Node(*this, parent.level_ + 1));
  // Timed only where the time of a read alone is the measure.
  bool timed = policy_->TimesReadsAlone() && width_ == 0;
  WalkClock::Duration started = timed ? clock_.wall() : WalkClock::Duration{};
  failed = fs_.ReadSubfolder(parent.listing, parent.listing.Name(i), node->listing);
  if (timed && !failed) SetWidth(policy_->ReadAlone(clock_.wall() - started));
  if (!failed) ListSubfolders(*node);
  Entered(*node);
  return node;
}

// Reads for the folders it holds begin at once, to run while the walk
// goes through its files.
void ReadAhead::Entered(Node& node) {
  path_.push_back(&node);
  moved_ = true;
  SetWidth(policy_->Entered(node.listing.Count()));
  Poll();
  if (!MakingLooksAhead()) return;
  // Its own files' looks first, made at once, each on a worker of its own
  // (they stand at each row's turn by their time alone).
  WalkClock::Duration now = clock_.wall();
  std::vector<AheadLooks::Look*> own;
  AddLooks(node, own);
  looks_->Begin(own, now, /*again=*/false);
}

// Only while reading ahead: it costs a call per entry. A folder the walk
// is in when reading ahead begins is listed from where the walk stands.
void ReadAhead::ListSubfolders(Node& node) {
  if (width_ <= 0 || node.listed_) return;
  node.listed_ = true;
  size_t from = node.entered_ == Node::kNone ? 0 : node.entered_ + 1;
  for (size_t i = from; i < node.listing.Count(); ++i)
    if (enters_(node.listing, i, node.level_)) node.subfolders_.push_back(i);
  node.next_ = 0;
}

void ReadAhead::SetWidth(int width) {
  if (width == width_) return;
  width = std::min(width, workers_->SetActive(std::max(width, 0)));
  bool began = width_ <= 0 && width > 0;
  width_ = width;
  size_t perRead = policy_->InFirstWindow() ? tuning::held::kPerReadInFirstWindow : tuning::held::kPerRead;
  budget_.SetMost(width_ > 0 ? std::max(tuning::held::kLeast, static_cast<size_t>(width_) * perRead) : 0,
                  tuning::held::kMostBytes);
  if (began)
    for (Node* node : path_) ListSubfolders(*node);
  moved_ = true;
}

// Whatever the node was, it is no longer: off the walk's path, or out of
// the workers' hands. What it held of the budget goes with its token.
void ReadAhead::TearDown(Node& node) {
  if (node.state_ == State::Entered) {
    if (!path_.empty() && path_.back() == &node)
      path_.pop_back();
    else
      EraseOne(path_, &node);
    moved_ = true;
    return;
  }
  if (node.state_ == State::InFlight && workers_->Withdraw(node.reading_)) ++tally_.readsWithdrawn;
  if (node.state_ == State::Typing)
    for (auto& typing : node.typings_)
      if (!typing->taken && workers_->Withdraw(*typing)) ++tally_.typingsWithdrawn;
}

// Looks still being made in the node's folder, or at it, are waited for:
// they use its listing and its parent's.
void ReadAhead::DropLooks(Node& node) {
  if (!looks_) return;
  if (node.probe_) looks_->Drop(*node.probe_);
  for (Node::FileLooks& looks : node.files_) {
    if (looks.facts) looks_->Drop(*looks.facts);
    if (looks.text) looks_->Drop(*looks.text);
  }
}

// The node's read, finished. Rather than wait, the walk's thread reads
// itself: the node, when no worker has taken it yet, or (where reads are
// work for the processor rather than waits for a server) the next read
// waiting for a worker; it sleeps only when every read is being made.
// Meanwhile it takes in the reads that finished and begins more.
bool ReadAhead::AwaitRead(Node& node) {
  while (node.state_ == State::InFlight || node.state_ == State::Typing) {
    // The part of the node's read still running or queued.
    auto part = std::find_if(node.typings_.begin(), node.typings_.end(), [](auto& t) { return !t->taken; });
    Node::Job& awaited = part != node.typings_.end() ? static_cast<Node::Job&>(**part) : node.reading_;
    workers_->Await(awaited, /*help=*/true, [this] {
      FinishRan();
      BeginMore();
    });
    FinishJob(awaited);
  }
  return node.state_ == State::Read;
}

// Still the very folder read, and unchanged since: its listing is what
// reading it now would give, once brought up to date.
bool ReadAhead::StillTheSame(Node& parent, size_t i, Node& node) {
  if (Fresh(node)) {
    if (!node.madeOnArrival_) ++tally_.readsStood;
    if (node.probe_) looks_->Drop(*node.probe_);
    fs_.Refresh(node.listing);
    return true;
  }
  bool probed = TakeProbe(node);
  const FolderStamp& then = node.listing.Stamp();
  if (!then.known || ChangedJustBefore(then)) return false;
  FolderStamp now;
  if (probed) {
    if (node.probe_->error) return false;
    now = node.probe_->stamp;
  } else {
    WalkClock::Duration started = clock_.wall();
    std::error_code e = fs_.StampOf(parent.listing, parent.listing.Name(i), now);
    if (looks_->OnAShare()) looks_->NoteTime(AheadLooks::kFolder, clock_.wall() - started);
    if (e) return false;
  }
  if (!SameFolder(then, now)) return false;
  fs_.Refresh(node.listing);
  return true;
}

// On a share a look at a folder takes a round trip, and shows it as it was
// at some moment of it: a read recent enough stands for a look made now,
// as a probe made ahead does. It is dated from when the walk asked for it,
// so it is never taken for more recent than it is.
bool ReadAhead::Fresh(const Node& node) const {
  return looks_->OnAShare() && AheadLooks::StandsFor(clock_.wall(), node.readAskedAt_, node.readTook_, readTime_.Value());
}

// A probe made ahead for the node, if one stands; otherwise, while reading
// ahead, one made now by a worker, while the workers make the looks at the
// folder's own files (the walk asks them next, should the folder still be
// the one read) and at the next folders the walk will reach, so that their
// answers are fresh when it gets there, and the walk keeps the reads
// going. False: the walk looks itself.
bool ReadAhead::TakeProbe(Node& node) {
  if (!looks_->OnAShare()) return false;
  bool makeNow = MakingLooksAhead() && looks_->WorthMakingAhead(AheadLooks::kFolder);
  if (!node.probe_) {
    if (!makeNow) return false;
    Folder& parent = node.parent_->listing;
    node.probe_ = std::make_unique<AheadLooks::Probe>(fs_, clock_, parent, parent.Name(node.entry_));
  }
  return AnswerOf(*node.probe_, makeNow, [&] { BeginLooksFrom(node, clock_.wall(), /*again=*/true); });
}

bool ReadAhead::MakingLooksAhead() const { return looks_->OnAShare() && width_ > 0 && !policy_->InFirstWindow(); }

// Begins the looks at the files of `from` (the folder the walk is about
// to enter), first, and at the next tuning::looks::kFoldersAhead folders
// it reaches after it: below `from`, then below each folder around it,
// innermost first; each folder's probe and its files' looks together, so
// that they are as fresh when the walk gets there. `again`: those made
// before are made again where older than they took.
void ReadAhead::BeginLooksFrom(Node& from, WalkClock::Duration now, bool again) {
  if (!MakingLooksAhead()) return;
  bool folders = looks_->WorthMakingAhead(AheadLooks::kFolder);
  std::vector<AheadLooks::Look*> next;
  AddLooks(from, next);
  CollectLooks(from, folders, next);
  for (auto it = path_.rbegin(); it != path_.rend() && lookedAt_ < tuning::looks::kFoldersAhead; ++it)
    if (*it != &from) CollectLooks(**it, folders, next);
  lookedAt_ = 0;
  looks_->Begin(next, now, again);
}

// The looks of the folders read ahead below `node`, in the order the walk
// will reach them.
void ReadAhead::CollectLooks(Node& node, bool folders, std::vector<AheadLooks::Look*>& out) {
  for (auto& child : node.ahead_) {
    if (lookedAt_ >= tuning::looks::kFoldersAhead) return;
    if (child->state_ != State::Read) continue;
    ++lookedAt_;
    if (folders && !child->probe_)
      child->probe_ = std::make_unique<AheadLooks::Probe>(fs_, clock_, node.listing, node.listing.Name(child->entry_));
    if (folders) out.push_back(child->probe_.get());
    AddLooks(*child, out);
    CollectLooks(*child, folders, out);
  }
}

// The looks at the node's own files.
void ReadAhead::AddLooks(Node& node, std::vector<AheadLooks::Look*>& out) {
  if (!FilesWorthLookingAhead()) return;
  ListFiles(node);
  for (Node::FileLooks& looks : node.files_) {
    if (looks.facts) out.push_back(looks.facts.get());
    if (looks.text) out.push_back(looks.text.get());
  }
}

// What the walk will ask of the node's files, once.
void ReadAhead::ListFiles(Node& node) {
  if (node.filesListed_ || !asks_) return;
  node.filesListed_ = true;
  const Folder& listing = node.listing;
  for (size_t i = 0; i < listing.Count(); ++i) {
    int64_t textAt = -1;
    if (!asks_(listing, i, textAt)) continue;
    Node::FileLooks looks{i, std::make_unique<AheadLooks::FactsLook>(fs_, clock_, listing, i), nullptr};
    if (textAt >= 0)
      looks.text = std::make_unique<AheadLooks::TextLook>(fs_, clock_, listing, i, static_cast<uint64_t>(textAt));
    node.files_.push_back(std::move(looks));
  }
}

ReadAhead::Tally ReadAhead::Tallied() const {
  Tally tally = tally_;
  if (looks_) {
    const AheadLooks::Counts& folders = looks_->CountsOf(AheadLooks::kFolder);
    tally.probesBegun = folders.begun;
    tally.probesWithdrawn = folders.withdrawn;
    tally.probesUsed = folders.used;
    const AheadLooks::Counts& facts = looks_->CountsOf(AheadLooks::kFacts);
    const AheadLooks::Counts& texts = looks_->CountsOf(AheadLooks::kText);
    tally.factsBegun = facts.begun;
    tally.factsWithdrawn = facts.withdrawn;
    tally.factsUsed = facts.used;
    tally.textsBegun = texts.begun;
    tally.textsWithdrawn = texts.withdrawn;
    tally.textsUsed = texts.used;
  }
  return tally;
}

void ReadAhead::Poll() {
  FinishRan();  // each read finished moves the walk on
  if (moved_) BeginMore();
}

void ReadAhead::FinishRan() {
  for (Workers::Job* job : workers_->TakeFinished()) FinishJob(static_cast<Node::Job&>(*job));
}

void ReadAhead::FinishJob(Node::Job& job) {
  if (job.IsReading())
    Finish(job.node);
  else
    FinishTyping(static_cast<Node::Typing&>(job));
}

void ReadAhead::Finish(Node& node) {
  moved_ = true;
  if (!node.readError_ && node.typesLater_ && BeginTyping(node)) return;
  Listed(node);
}

// The entries whose kind the listing left unknown are looked up on several
// workers at once: one after the other, each would be a round trip more
// before the walk can enter the folder. First in the queue, since the
// walk needs the folder before those read after it.
bool ReadAhead::BeginTyping(Node& node) {
  std::vector<size_t> untyped;
  for (size_t i = 0; i < node.listing.Count(); ++i)
    if (!node.listing.IsTyped(i)) untyped.push_back(i);
  if (untyped.empty()) return false;
  // Split among the workers that have nothing else to do: the walk's next
  // folders can't be read before their parent's kinds are known. Where
  // every worker is busy, the folder's are one part, one after the other,
  // as the other folders' are: the server is as busy either way, and
  // look-ups in one folder may be answered one at a time.
  size_t parts = std::clamp<size_t>(static_cast<size_t>(workers_->Unoccupied()), 1,
                                    std::min(untyped.size(), static_cast<size_t>(std::max(width_, 1))));
  std::vector<Workers::Job*> jobs;
  for (size_t part = 0; part < parts; ++part) {
    size_t first = untyped.size() * part / parts, end = untyped.size() * (part + 1) / parts;
    node.typings_.push_back(std::make_unique<Node::Typing>(node, untyped[first], untyped[end - 1] + 1, end - first));
    jobs.push_back(node.typings_.back().get());
  }
  node.state_ = State::Typing;
  tally_.typingsBegun += jobs.size();
  workers_->Queue(jobs, Workers::Turn::kUrgent, /*reported=*/true);
  return true;
}

// The read failed where one part did (the walk then reads the folder
// itself). It is still dated by its listing alone: the look-ups tell what
// each entry is, not which entries there are, and one that waited its
// turn in the queue shows nothing later of the folder.
void ReadAhead::FinishTyping(Node::Typing& typing) {
  Node& node = typing.node;
  moved_ = true;
  typing.taken = true;
  node.typingTook_ += typing.took;
  if (typing.error && !node.readError_) node.readError_ = typing.error;
  if (!typing.error) SetWidth(policy_->Typed(typing.took, typing.lookups));
  for (auto& part : node.typings_)
    if (!part->taken) return;
  node.typings_.clear();
  Listed(node);
}

// The width is told how long the read kept workers busy: its listing and
// each of its look-ups, each timed where it ran. A read alone makes them
// one after the other, so held against it this shows whether the server
// answers them at once, however many parts they were split into.
// Freshness goes by the listing alone.
void ReadAhead::Listed(Node& node) {
  readTime_.Add(node.readTook_);
  SetWidth(policy_->AfterRead(node.readTook_ + node.typingTook_));
  if (node.readError_) {
    node.state_ = State::Failed;  // tried again when the walk gets there
    return;
  }
  node.state_ = State::Read;
  HoldListing(node);
}

// A listing read ahead, held until the walk gets there: its subfolders
// are the next reads to begin.
void ReadAhead::HoldListing(Node& node) {
  ListSubfolders(node);
  node.token_.Hold(node.listing.Footprint() + node.subfolders_.capacity() * sizeof(size_t));
}

void ReadAhead::BeginMore() {
  moved_ = false;
  std::vector<Workers::Job*> begun;
  WalkClock::Duration now{};
  while (width_ > 0 && budget_.Room()) {
    Slot slot;
    if (!NextToBegin(slot)) break;
    Node& parent = *slot.parent;
    std::unique_ptr<Node> node(new Node(*this, parent.level_ + 1));
    node->parent_ = &parent;
    node->entry_ = parent.subfolders_[slot.index];
    node->state_ = State::InFlight;
    if (begun.empty()) now = clock_.wall();
    node->readAskedAt_ = now;
    node->typesLater_ = looks_->OnAShare();
    node->token_ = budget_.Take();
    begun.push_back(&node->reading_);
    ++tally_.readsBegun;
    parent.ahead_.push_back(std::move(node));
  }
  workers_->Queue(begun, Workers::Turn::kInTurn, /*reported=*/true);
}

// The first subfolder, in the order the walk will enter them, that has no
// read begun: below the folder the walk is in, then below each folder
// around it, innermost first.
bool ReadAhead::NextToBegin(Slot& slot) {
  for (auto it = path_.rbegin(); it != path_.rend(); ++it)
    if (NextBelow(**it, slot)) return true;
  return false;
}

bool ReadAhead::NextBelow(Node& node, Slot& slot) {
  for (auto& child : node.ahead_)
    if (child->state_ == State::Read && NextBelow(*child, slot)) return true;
  size_t index = node.next_ + node.ahead_.size();
  if (index >= node.subfolders_.size()) return false;
  slot = {&node, index};
  return true;
}

}  // namespace dravell
