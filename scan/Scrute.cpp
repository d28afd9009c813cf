#include "scan/Scrute.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/Regional.h"
#include "scan/DosTime.h"
#include "scan/ReadAhead.h"
#include "scan/Wildcard.h"

namespace dravell {
namespace {

constexpr uint32_t kFilePassMask = 0x3F;    // holds nothing back
constexpr uint32_t kFolderPassMask = 0x16;  // holds back volume labels only

// An entry is held back when it carries hidden, system, volume label or
// directory and the mask lacks that attribute.
bool PassesMask(uint32_t attributes, uint32_t mask) {
  constexpr uint32_t kHolding = kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrDirectory;
  return (attributes & kHolding & ~mask) == 0;
}

// The pattern list, split as the file pass takes it: the text before each
// ";", blanks kept; a final ";" starts no pattern, but ";;" does (an empty
// one, which matches nothing).
std::vector<WildcardPattern> SplitPatterns(const std::string& list) {
  std::vector<WildcardPattern> patterns;
  for (size_t start = 0; start < list.size();) {
    size_t semi = list.find(';', start);
    if (semi == std::string::npos) semi = list.size();
    patterns.emplace_back(std::string_view(list).substr(start, semi - start));
    start = semi + 1;
  }
  return patterns;
}

// One folder the walk is in: where it stands in the folder's listing.
struct Frame {
  std::unique_ptr<ReadAhead::Node> node;
  std::string folder;
  int level;
  size_t next = 0;  // the first entry not looked at yet
};

// The folders the walk is in, innermost last. Kept on the heap rather than
// the call stack, so that no depth of tree can exhaust a thread's stack;
// let go innermost first, as a recursion would unwind.
struct Frames : std::vector<Frame> {
  ~Frames() {
    while (!empty()) pop_back();
  }
};

}  // namespace

// What one Execute call owns: its arguments, the folders it reads and the
// reading ahead of them, so that a walk started from inside another one
// disturbs nothing of it. It walks them for its walker, whose events it
// calls.
struct TScruteDossier::Walk {
  TScruteDossier& walker;
  std::vector<WildcardPattern> patterns;
  bool recurse;
  bool reports;  // files, to OnFichier
  std::function<int64_t(std::string_view name)> textWanted;
  ReadAhead ahead;

  void ScruteDossiers(const std::string& start);
  bool EnterFolder(Frames& frames, int level, std::string folder, ReadAhead::Node* parent, size_t entry);
  void ScruteFichiers(ReadAhead::Node& node);
};

TScruteDossier::TScruteDossier(FileSystem& fs) : Dossier(RootFolderText()), fs_(fs) {}

void TScruteDossier::Execute() {
  if (OnExecute) OnExecute(*this);
  size_ = 0;
  stamp_ = UnpackDosTime(0);
  bool recurse = SousDossier;
  auto enters = [this, recurse](const Folder& listing, size_t i, int level) {
    return Enters(recurse, listing, i, level);
  };
  // Asked of what this Execute call holds, never of the walker's own
  // members, which its events may change before the files are reached.
  Walk* started = nullptr;
  auto asks = [this, &started](const Folder& listing, size_t i, int64_t& textAt) {
    if (!Asks(*started, listing, i)) return false;
    textAt = started->textWanted ? started->textWanted(listing.Name(i)) : -1;
    return true;
  };
  Walk walk{*this, SplitPatterns(Filtre), recurse, static_cast<bool>(OnFichier), TextWanted,
            ReadAhead(fs_, MaxReadAhead, enters, Clock, asks)};
  started = &walk;
  // A walk started from inside this one's events is the one under way
  // until it ends; an exception ends them both.
  struct UnderWay {
    TScruteDossier& walker;
    const Walk* outer;
    UnderWay(TScruteDossier& w, const Walk& walk) : walker(w), outer(std::exchange(w.underWay_, &walk)) {}
    ~UnderWay() {
      walker.tally_ = walker.underWay_->ahead.Tallied();
      walker.underWay_ = outer;
    }
  } underWay(*this, walk);
  walk.ScruteDossiers(StripTrailingSeparator(StartFolderText(Dossier)));
  if (OnFinExecute) OnFinExecute(*this);
}

AheadTally TScruteDossier::Tally() const { return underWay_ ? underWay_->ahead.Tallied() : tally_; }

// Subfolders, reported whether or not the walk goes into them.
bool TScruteDossier::Reported(const Folder& listing, size_t i) {
  std::string_view entry = listing.Name(i);
  return entry != "." && entry != ".." && listing.IsFolder(i) &&
         PassesMask(listing.Attributes(i), kFolderPassMask);
}

bool TScruteDossier::Enters(bool recurse, const Folder& listing, size_t i, int level) const {
  // A link to a folder is never entered: a link cycle would never end.
  return recurse && Reported(listing, i) && !listing.IsLink(i) &&
         (MaxPenetration < 0 || level + 1 <= MaxPenetration);
}

bool TScruteDossier::Walk::EnterFolder(Frames& frames, int level, std::string folder, ReadAhead::Node* parent,
                                       size_t entry) {
  if (walker.MaxPenetration >= 0 && level > walker.MaxPenetration) return false;
  std::error_code failed;
  std::unique_ptr<ReadAhead::Node> node =
      parent ? ahead.Enter(*parent, entry, failed) : ahead.EnterStart(folder, failed);
  if (failed) {
    if (walker.OnErreurDossier) walker.OnErreurDossier(walker, folder, failed);
    return false;
  }
  ScruteFichiers(*node);
  frames.push_back(Frame{std::move(node), std::move(folder), level});
  return true;
}

// Depth first: a folder's own files, then its subfolders one at a time,
// each with its whole subtree before the next; messages are pumped after
// each subfolder, once its subtree is done.
void TScruteDossier::Walk::ScruteDossiers(const std::string& start) {
  Frames frames;
  EnterFolder(frames, 0, start, nullptr, 0);
  while (!frames.empty()) {
    Frame& in = frames.back();
    const Folder& listing = in.node->listing;
    if (in.next == listing.Count()) {
      frames.pop_back();
      if (!frames.empty()) walker.Pump();  // after the subfolder just left
      continue;
    }
    size_t i = in.next++;
    if (!TScruteDossier::Reported(listing, i)) continue;
    std::string sub = JoinPath(in.folder, listing.Name(i));
    if (walker.OnDossier) walker.OnDossier(walker, sub);
    if (walker.Enters(recurse, listing, i, in.level) &&
        EnterFolder(frames, in.level + 1, std::move(sub), in.node.get(), i))
      continue;  // pumped once it is left
    walker.Pump();
  }
}

// Whether the walk reports entry i of the listing, and so asks its size
// and time: a file that one of the patterns matches. Any thread.
bool TScruteDossier::Asks(const Walk& walk, const Folder& listing, size_t i) const {
  if (!walk.reports || listing.IsFolder(i) || !PassesMask(listing.Attributes(i), kFilePassMask)) return false;
  for (const WildcardPattern& pattern : walk.patterns)
    if (pattern.Matches(listing.Name(i))) return true;
  return false;
}

void TScruteDossier::Walk::ScruteFichiers(ReadAhead::Node& node) {
  const Folder& listing = node.listing;
  size_t looked = 0;
  for (const WildcardPattern& pattern : patterns) {
    for (size_t i = 0; i < listing.Count(); ++i) {
      if ((++looked & 1023) == 0) ahead.Poll();  // keeps the reads ahead going
      if (!PassesMask(listing.Attributes(i), kFilePassMask) || !pattern.Matches(listing.Name(i)))
        continue;
      walker.Pump();
      if (listing.IsFolder(i) || !walker.OnFichier) continue;
      FileFacts facts;
      if (ahead.Facts(node, i, facts)) continue;  // gone since it was listed
      walker.Remember(facts);
      struct Reporting {
        const std::string*& text;
        ~Reporting() { text = nullptr; }
      } reporting{walker.text_ = textWanted ? ahead.Text(node, i) : nullptr};
      walker.OnFichier(walker, JoinPath(listing.Path(), listing.Name(i)));
      ahead.Poll();  // reading a lock file, or deleting it, may have taken a while
    }
  }
}

void TScruteDossier::Remember(const FileFacts& facts) {
  size_ = facts.size;
  DateTime local;
  if (!ToLocalTime(facts.lastWrite, local)) {
    stamp_ = UtcCalendar(facts.lastWrite);  // beyond what the local calendar holds
    return;
  }
  // Within the packed range the two-second resolution applies; outside it
  // the real time is kept rather than failing the whole run.
  std::optional<uint32_t> packed = PackDosTime(local);
  stamp_ = packed ? UnpackDosTime(*packed) : local;
}

}  // namespace dravell
