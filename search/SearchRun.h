#pragma once
// One press of the start button: a whole search run, and the row procedure
// that turns every file the walk reports into a result row.

#include <string>

#include "platform/FileSystem.h"
#include "scan/Scrute.h"
#include "search/WindowServices.h"

namespace dravell {

// The lock-file names the window's walk looks for.
inline constexpr const char* kLockFilePatterns = "pdoxusrs.net;pdoxusrs.lck;paradox.lck";
// Where PDOXUSRS.LCK records the network path.
inline constexpr int kNetPathOffset = 110;

// The walk as the window's design holds it: the three lock-file names, in
// every subfolder, down to 10000 levels.
void ConfigureLockFileWalk(TScruteDossier& walk);

// True when exactly that path names an existing entry that is not a folder,
// or when that can't be told.
bool FileIsPresent(const std::string& path, FileSystem& fs = SystemFileSystem());

class SearchRun {
 public:
  SearchRun(TScruteDossier& walk, WindowServices& window, FileSystem& fs = SystemFileSystem())
      : walk_(walk), window_(window), fs_(fs) {}

  // The start button's handler.
  void Button1Click();
  // The walk's OnFichier.
  void ScruteDossierFichier(TScruteDossier& Sender, const std::string& Nom);

 private:
  TScruteDossier& walk_;
  WindowServices& window_;
  FileSystem& fs_;
};

// The part of a path after its last folder separator.
std::string FileNamePart(const std::string& path);

}  // namespace dravell
