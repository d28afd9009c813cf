#pragma once
// One search run: the walk of the chosen folder, and the row procedure
// that turns every file the walk reports into a result row.

#include <string>

#include "platform/FileSystem.h"
#include "platform/HolderQuestions.h"
#include "scan/Scrute.h"
#include "search/FileOutcome.h"
#include "search/WindowServices.h"

namespace dravell {

// The lock-file names the window's walk looks for.
inline constexpr const char* kLockFilePatterns = "pdoxusrs.net;pdoxusrs.lck;paradox.lck";
// Where PDOXUSRS.LCK records the network path.
inline constexpr int kNetPathOffset = 110;

// Whether a lock file so named records a network path (PDOXUSRS.LCK).
bool RecordsNetPath(std::string_view fileName);

// The walk as the window's design holds it: the three lock-file names, in
// every subfolder, down to 10000 levels; the network path of each
// PDOXUSRS.LCK read ahead with its folder on a share.
void ConfigureLockFileWalk(TScruteDossier& walk);

// How a run of this walk asks who holds the files it keeps: timed on the
// walk's clock, and pumping the window while a question waits as the walk
// pumps it.
HolderQuestions RunQuestions(const TScruteDossier& walk);

class SearchRun {
 public:
  // Run in a window: the row menu is detached and the cursor set as well.
  SearchRun(TScruteDossier& walk, WindowServices& window, FileSystem& fs = SystemFileSystem())
      : walk_(walk), shown_(window), window_(&window), fs_(fs) {}
  SearchRun(TScruteDossier& walk, RunFrontEnd& shown, FileSystem& fs = SystemFileSystem())
      : walk_(walk), shown_(shown), fs_(fs) {}

  // What is done to a file while the delete switch is off: it is listed,
  // or (dravell-scan --check) checked as a delete would check it.
  FileAction WithoutDeleting = FileAction::List;

  // The whole run: empties the list, walks the folder, ends with the
  // closing message or the error box. The start button's handler.
  void Run();
  // The walk's OnFichier.
  void ScruteDossierFichier(TScruteDossier& Sender, const std::string& Nom);

 private:
  void SetCursor(AppCursor cursor);

  TScruteDossier& walk_;
  RunFrontEnd& shown_;
  WindowServices* window_ = nullptr;  // when run in a window
  FileSystem& fs_;
  // The questions of the run under way; a nested run has its own, and the
  // outer one's come back when it ends.
  HolderQuestions questions_;
};

// The part of a path after its last folder separator.
std::string FileNamePart(const std::string& path);

}  // namespace dravell
