#include "scan/ReadAhead.h"

#include <algorithm>

namespace dravell {
namespace {

// Listings held ahead of the walk: a few per read in flight, so that the
// workers always find the next reads to begin; and a cap on their memory,
// whatever the size of the folders.
constexpr size_t kAheadPerRead = 8;
constexpr size_t kMinAhead = 16;
constexpr size_t kMaxAheadBytes = size_t{32} << 20;
// On a share, the folders checked ahead of the walk: the next ones it will
// reach, about as many as it goes through while one check comes back.
constexpr size_t kChecksAhead = 8;
constexpr auto kCheckWorthMakingAhead = std::chrono::microseconds(300);

// A wait that is mostly short (the other thread is about to deliver) costs
// far less spun than slept: sleeping and being woken is two system calls
// and two switches, more than a local folder read.
constexpr auto kSpin = std::chrono::microseconds(50);

template <typename Ready>
bool SpinUntil(Ready ready) {
  auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if ((i & 63) == 0 && std::chrono::steady_clock::now() > until) return false;
  }
}

template <typename Container, typename T>
void EraseOne(Container& c, const T& value) {
  auto it = std::find(c.begin(), c.end(), value);
  if (it != c.end()) c.erase(it);
}

}  // namespace

ReadAhead::Node::~Node() {
  ahead_.clear();  // first: their reads are made in this folder
  owner_.Settle(*this);
}

ReadAhead::ReadAhead(FileSystem& fs, int width, Enters enters, WidthControl::Clocks clocks)
    : fs_(fs), width_(width), adaptive_(width < 0), enters_(std::move(enters)), clocks_(std::move(clocks)) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    stopping_.store(true);
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::unique_ptr<ReadAhead::Node> ReadAhead::EnterStart(const std::string& folder,
                                                       std::error_code& failed) {
  std::unique_ptr<Node> node(new Node(*this, 0));
  failed = fs_.ReadFolder(folder, node->listing);
  int most = width_;
  if (adaptive_) {
    // On a share as wide as it suggests; elsewhere none, and as wide as a
    // share's if the walk turns out to wait (a cold disk, a share mounted
    // below).
    int suggested = failed ? 0 : SuggestedReadAhead(node->listing.OnAShare());
    bool share = static_cast<unsigned>(suggested) > std::thread::hardware_concurrency();
    most = suggested == 0 ? 0 : std::max(suggested, SuggestedReadAhead(true));
    control_ = std::make_unique<WidthControl>(most, share ? most : 0, clocks_);
  }
  coreEach_ = static_cast<unsigned>(most) + 1 <= std::thread::hardware_concurrency();
  // On a share, where a look-up is a round trip to the server.
  checksAhead_ = !failed && node->listing.OnAShare();
  maxAheadBytes_ = kMaxAheadBytes;
  width_ = 0;
  SetWidth(adaptive_ ? control_->Width() : most);
  if (!failed) ListSubfolders(*node);
  Entered(*node);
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
  if (node && AwaitRead(*node) && Still(parent, i, *node)) {
    node->checkBegun_ = false;
    --ahead_;
    aheadBytes_ -= node->footprint_;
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
  failed = fs_.ReadSubfolder(parent.listing, parent.listing.Name(i), node->listing);
  if (!failed) ListSubfolders(*node);
  Entered(*node);
  return node;
}

// Reads for the folders it holds begin at once, to run while the walk
// goes through its files.
void ReadAhead::Entered(Node& node) {
  path_.push_back(&node);
  moved_ = true;
  if (control_) SetWidth(control_->Entered(node.listing.Count()));
  Poll();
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
  if (width > static_cast<int>(workers_.size())) StartWorkers(width);
  width = std::min(width, static_cast<int>(workers_.size()));
  bool began = width_ <= 0 && width > 0;
  width_ = width;
  maxAhead_ = width_ > 0 ? std::max(kMinAhead, static_cast<size_t>(width_) * kAheadPerRead) : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = width_;
  }
  work_.notify_all();
  if (began)
    for (Node* node : path_) ListSubfolders(*node);
  moved_ = true;
}

// Whatever the node was, it is no longer: off the walk's path, or out of
// the workers' hands and the counts.
void ReadAhead::Settle(Node& node) {
  if (node.state_ == State::Entered) {
    if (!path_.empty() && path_.back() == &node)
      path_.pop_back();
    else
      EraseOne(path_, &node);
    moved_ = true;
    return;
  }
  if (node.state_ == State::InFlight || node.checkBegun_) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    ran_.wait(lock, [&] {
      return node.progress_ != Progress::Running && node.checkProgress_ != Progress::Running;
    });
    --waiting_;
    if (node.state_ == State::InFlight && node.progress_ == Progress::Queued) Unqueue(&node);
    if (node.state_ == State::InFlight && node.progress_ == Progress::Ran) EraseOne(ranList_, &node);
    if (node.checkBegun_ && node.checkProgress_ == Progress::Queued) EraseOne(checks_, &node);
    NoteQueued();
  }
  --ahead_;
  aheadBytes_ -= node.footprint_;
}

// The node's read, finished. Rather than wait, the walk's thread reads
// itself: the node, when no worker has taken it yet, or (where reads are
// work for the processor rather than waits for a server) the next read
// waiting for a worker; it sleeps only when every read is being made.
bool ReadAhead::AwaitRead(Node& node) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (node.state_ == State::InFlight) {
    if (node.progress_ == Progress::Ran) {
      EraseOne(ranList_, &node);
      lock.unlock();
      Finish(node);
      return node.state_ == State::Read;
    }
    if (!ranList_.empty()) {
      lock.unlock();
      FinishRan();
      BeginMore();
      lock.lock();
    } else if (node.progress_ == Progress::Queued || (coreEach_ && !queue_.empty())) {
      Node* next = node.progress_ == Progress::Queued ? &node : queue_.front();
      Unqueue(next);
      next->progress_ = Progress::Running;
      lock.unlock();
      Read(*next);
      lock.lock();
      next->progress_ = Progress::Ran;
      if (next != &node) ranList_.push_back(next);
    } else {
      unsigned seen = ranCount_.load(std::memory_order_relaxed);
      lock.unlock();
      if (coreEach_) SpinUntil([&] { return ranCount_.load(std::memory_order_relaxed) != seen; });
      lock.lock();
      ++waiting_;
      ran_.wait(lock, [&] { return node.progress_ != Progress::Running || !ranList_.empty(); });
      --waiting_;
    }
  }
  return node.state_ == State::Read;
}

// Any thread: a read that has been begun, of a folder whose parent stays
// held until it has run.
void ReadAhead::Read(Node& node) {
  Node& parent = *node.parent_;
  try {
    node.readError_ = fs_.ReadSubfolder(parent.listing, parent.listing.Name(node.entry_), node.listing,
                                        {/*stamp=*/true, /*spareOnly=*/true});
  } catch (const std::bad_alloc&) {
    node.readError_ = std::make_error_code(std::errc::not_enough_memory);
  }
}

// Still the very folder read, and unchanged since: its listing is what
// reading it now would give, once brought up to date.
bool ReadAhead::Still(Node& parent, size_t i, Node& node) {
  bool checked = TakeCheck(node);
  const FolderStamp& then = node.listing.Stamp();
  if (!then.known || ChangedJustBefore(then)) return false;
  FolderStamp now;
  if (checked) {
    if (node.checkError_) return false;
    now = node.checkStamp_;
  } else {
    auto started = std::chrono::steady_clock::now();
    std::error_code e = fs_.StampOf(parent.listing, parent.listing.Name(i), now);
    if (checksAhead_) NoteCheckTime(std::chrono::steady_clock::now() - started);
    if (e) return false;
  }
  if (!SameFolder(then, now)) return false;
  fs_.Refresh(node.listing);
  return true;
}

// How long a check takes here, lately.
void ReadAhead::NoteCheckTime(std::chrono::steady_clock::duration took) {
  checkTime_ = checksTimed_ == 0 ? took : (checkTime_ * 7 + took) / 8;
  ++checksTimed_;
}

// A check made ahead stands for one made now when it began no longer ago
// than twice the time it took: about as old as what reading the folder now
// would show by the time its listing came back. One still running is
// waited for. Otherwise the walk's thread makes it now, and meanwhile the
// workers make those of the next folders the walk will reach, so that
// their answers are fresh when it gets there.
bool ReadAhead::TakeCheck(Node& node) {
  if (!checksAhead_) return false;
  // A check that comes back at once is not worth making ahead: many made
  // ahead would go stale and be made again, more requests to a server
  // that is busy enough.
  bool worthIt = checksTimed_ < kChecksAhead || checkTime_ >= kCheckWorthMakingAhead;
  auto arrival = std::chrono::steady_clock::now();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (node.checkBegun_ && node.checkProgress_ == Progress::Queued) {
      EraseOne(checks_, &node);
      NoteQueued();
      node.checkBegun_ = false;
    } else if (node.checkBegun_) {
      ++waiting_;
      ran_.wait(lock, [&] { return node.checkProgress_ != Progress::Running; });
      --waiting_;
      NoteCheckTime(node.checkEnded_ - node.checkStarted_);
      if (arrival - node.checkStarted_ <= 2 * (node.checkEnded_ - node.checkStarted_)) return true;
    }
  }
  // No more begun while not reading ahead (one begun before is used above).
  if (!worthIt || width_ <= 0) return false;
  std::vector<Node*> next;
  CollectNext(node, next);
  for (auto it = path_.rbegin(); it != path_.rend() && next.size() < kChecksAhead; ++it)
    CollectNext(**it, next);
  BeginChecks(next, arrival);
  return false;
}

// The folders read ahead below `node`, in the order the walk will reach them.
void ReadAhead::CollectNext(Node& node, std::vector<Node*>& out) {
  for (auto& child : node.ahead_) {
    if (out.size() >= kChecksAhead) return;
    if (child->state_ != State::Read) continue;
    out.push_back(child.get());
    CollectNext(*child, out);
  }
}

// Checks for those folders, but for those already on their way or made
// less than their own duration ago.
void ReadAhead::BeginChecks(const std::vector<Node*>& nodes, std::chrono::steady_clock::time_point now) {
  size_t begun = 0;
  for (Node* node : nodes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (node->checkBegun_ && (node->checkProgress_ != Progress::Ran ||
                              now - node->checkStarted_ <= node->checkEnded_ - node->checkStarted_))
      continue;
    node->checkBegun_ = true;
    node->checkProgress_ = Progress::Queued;
    checks_.push_back(node);
    NoteQueued();
    ++begun;
  }
  if (begun > 0) work_.notify_all();
}

void ReadAhead::Poll() {
  if (!moved_ && !anyRan_.load(std::memory_order_acquire)) return;
  FinishRan();
  BeginMore();
}

void ReadAhead::FinishRan() {
  std::vector<Node*> ran;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ran.swap(ranList_);
    anyRan_.store(false, std::memory_order_relaxed);
  }
  for (Node* node : ran) Finish(*node);
}

void ReadAhead::Finish(Node& node) {
  moved_ = true;
  if (node.readError_) {
    node.state_ = State::Failed;  // tried again when the walk gets there
    return;
  }
  node.state_ = State::Read;
  ListSubfolders(node);
  node.footprint_ = node.listing.Footprint() + node.subfolders_.capacity() * sizeof(size_t);
  aheadBytes_ += node.footprint_;
}

void ReadAhead::BeginMore() {
  moved_ = false;
  size_t begun = 0;
  while (width_ > 0 && ahead_ < maxAhead_ && aheadBytes_ < maxAheadBytes_) {
    Slot slot;
    if (!NextToBegin(slot)) break;
    Node& parent = *slot.parent;
    size_t entry = parent.subfolders_[slot.index];
    std::unique_ptr<Node> node(new Node(*this, parent.level_ + 1));
    node->parent_ = &parent;
    node->entry_ = entry;
    node->state_ = State::InFlight;
    node->progress_ = Progress::Queued;
    Node* queued = node.get();
    parent.ahead_.push_back(std::move(node));
    ++ahead_;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(queued);
    NoteQueued();
    ++begun;
  }
  if (begun > 1) work_.notify_all();
  if (begun == 1) work_.notify_one();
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

void ReadAhead::Unqueue(Node* node) {
  EraseOne(queue_, node);
  NoteQueued();
}

void ReadAhead::NoteQueued() { queued_.store(queue_.size() + checks_.size(), std::memory_order_relaxed); }

void ReadAhead::RunCheck(Node& node, std::unique_lock<std::mutex>& lock) {
  node.checkProgress_ = Progress::Running;
  lock.unlock();
  Node& parent = *node.parent_;
  auto started = std::chrono::steady_clock::now();
  node.checkError_ = fs_.StampOf(parent.listing, parent.listing.Name(node.entry_), node.checkStamp_);
  auto ended = std::chrono::steady_clock::now();
  lock.lock();
  node.checkStarted_ = started;
  node.checkEnded_ = ended;
  node.checkProgress_ = Progress::Ran;
  if (waiting_ > 0) ran_.notify_all();
}

// Started as the width first needs them, and kept until the end (an idle
// one sleeps). No more threads to be had: fewer workers, or none and no
// reading ahead.
void ReadAhead::StartWorkers(int count) {
  try {
    for (int i = static_cast<int>(workers_.size()); i < count; ++i)
      workers_.emplace_back([this, i] { Work(i); });
  } catch (const std::system_error&) {
  }
}

void ReadAhead::Work(int index) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (coreEach_ && index < active_ && queue_.empty() && checks_.empty() && !stop_) {
      lock.unlock();
      SpinUntil([&] { return queued_.load(std::memory_order_relaxed) > 0 || stopping_.load(); });
      lock.lock();
    }
    work_.wait(lock, [&] { return stop_ || (index < active_ && (!queue_.empty() || !checks_.empty())); });
    if (stop_) return;
    if (!checks_.empty()) {  // the walk will soon wait for these
      Node* node = checks_.front();
      checks_.pop_front();
      NoteQueued();
      RunCheck(*node, lock);
      continue;
    }
    Node* node = queue_.front();
    queue_.pop_front();
    NoteQueued();
    node->progress_ = Progress::Running;
    lock.unlock();
    Read(*node);
    lock.lock();
    node->progress_ = Progress::Ran;
    ranList_.push_back(node);
    anyRan_.store(true, std::memory_order_release);
    ranCount_.fetch_add(1, std::memory_order_relaxed);
    if (waiting_ > 0) ran_.notify_all();
  }
}

}  // namespace dravell
