#pragma once
// What becomes of each file the search finds, decided here for every
// front end: the window and dravell-scan only show the outcome that the
// file's record carries.

#include <functional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/HolderQuestions.h"
#include "search/FoundFile.h"

namespace dravell {

// What a run does to a file it finds.
enum class FileAction {
  List,    // nothing more: it is listed
  Delete,  // deleted; only the file's absence afterwards says it went
  Check,   // tested exactly as a delete would test it, and left in place
};

// True when exactly that path names an existing entry that is not a folder,
// or when that can't be told.
bool FileIsPresent(const std::string& path, FileSystem& fs = SystemFileSystem());

// Does `action` to the file and records what became of it: Listed;
// Deleted or Kept; Deletable or WouldBeKept. A file kept, or that would
// be, carries why and who holds it, asked as the run's questions allow.
void DealWithFile(FoundFile& file, FileAction action, FileSystem& fs, HolderQuestions& questions);

// The row menu's delete of one listed file: nothing at all (false) when no
// file is there or `confirmed` says no; else deleted, and the delete
// call's own report is the outcome: Deleted, or Kept with why.
// That delete is a run of its own: `questions` are its.
bool DeleteOneFile(FoundFile& file, const std::function<bool()>& confirmed, FileSystem& fs,
                   HolderQuestions& questions);

}  // namespace dravell
