#include "scan/Scrute.h"

#include <memory>
#include <vector>

#include "platform/Regional.h"
#include "scan/DosTime.h"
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

}  // namespace

// What one Execute call owns: its arguments and a listing per level, so
// that a walk started from inside another one disturbs nothing of it.
struct TScruteDossier::Walk {
  FileSystem& fs;
  std::vector<WildcardPattern> patterns;
  bool recurse;
  std::vector<std::unique_ptr<Folder>> levels;

  Folder& Level(int level) {
    while (levels.size() <= static_cast<size_t>(level)) levels.push_back(std::make_unique<Folder>());
    return *levels[level];
  }
  ~Walk() {
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) fs.CloseFolder(**it);
  }
};

TScruteDossier::TScruteDossier(FileSystem& fs) : Dossier(RootFolderText()), fs_(fs) {}

void TScruteDossier::Execute() {
  if (OnExecute) OnExecute(*this);
  size_ = 0;
  stamp_ = UnpackDosTime(0);
  Walk walk{fs_, SplitPatterns(Filtre), SousDossier, {}};
  ScruteDossiers(walk, 0, StripTrailingSeparator(StartFolderText(Dossier)), nullptr, {});
  if (OnFinExecute) OnFinExecute(*this);
}

void TScruteDossier::ScruteDossiers(Walk& walk, int level, const std::string& folder,
                                    Folder* parent, std::string_view name) {
  if (MaxPenetration >= 0 && level > MaxPenetration) return;
  Folder& listing = walk.Level(level);
  std::error_code failed = parent ? walk.fs.ReadSubfolder(*parent, name, listing)
                                  : walk.fs.ReadFolder(folder, listing);
  if (failed) {
    if (OnErreurDossier) OnErreurDossier(*this, folder, failed);
    return;
  }
  ScruteFichiers(walk, listing);
  for (size_t i = 0; i < listing.Count(); ++i) {
    std::string_view entry = listing.Name(i);
    if (entry == "." || entry == ".." || !listing.IsFolder(i)) continue;
    if (!PassesMask(listing.Attributes(i), kFolderPassMask)) continue;
    std::string sub = JoinPath(folder, entry);
    if (OnDossier) OnDossier(*this, sub);
    // A link to a folder is never entered: a link cycle would never end.
    if (walk.recurse && !listing.IsLink(i)) ScruteDossiers(walk, level + 1, sub, &listing, entry);
    Pump();
  }
  walk.fs.CloseFolder(listing);
}

void TScruteDossier::ScruteFichiers(Walk& walk, const Folder& listing) {
  for (const WildcardPattern& pattern : walk.patterns) {
    for (size_t i = 0; i < listing.Count(); ++i) {
      if (!PassesMask(listing.Attributes(i), kFilePassMask) || !pattern.Matches(listing.Name(i)))
        continue;
      Pump();
      if (listing.IsFolder(i) || !OnFichier) continue;
      FileFacts facts;
      if (walk.fs.Facts(listing, i, facts)) continue;  // gone since it was listed
      Remember(facts);
      OnFichier(*this, JoinPath(listing.Path(), listing.Name(i)));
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
