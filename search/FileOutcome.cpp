#include "search/FileOutcome.h"

#include "search/KeptReason.h"

namespace dravell {

bool FileIsPresent(const std::string& path, FileSystem& fs) {
  EntryKind kind;
  // A look-up that fails for any other reason than absence can't prove the
  // file gone: it counts as present.
  if (fs.LookUp(path, kind)) return true;
  return kind == EntryKind::File;
}

namespace {

void Record(FoundFile& file, FoundFile::Outcome outcome, const std::error_code& answer, FileSystem& fs,
            HolderQuestions& questions) {
  file.outcome = outcome;
  if (file.KeptOrWouldBe()) {
    RecordRefusal(file, answer, fs, questions);
  } else {
    file.keptBecause.clear();
    file.holders.clear();
    file.untold.clear();
  }
}

}  // namespace

void DealWithFile(FoundFile& file, FileAction action, FileSystem& fs, HolderQuestions& questions) {
  using O = FoundFile::Outcome;
  switch (action) {
    case FileAction::List:
      Record(file, O::Listed, {}, fs, questions);
      return;
    case FileAction::Delete: {
      // The delete call's answer says why a file stayed, but only the
      // file's absence says it went.
      std::error_code answer = fs.RemoveFile(file.path);
      Record(file, FileIsPresent(file.path, fs) ? O::Kept : O::Deleted, answer, fs, questions);
      return;
    }
    case FileAction::Check: {
      std::error_code answer = fs.CheckRemovable(file.path);
      Record(file, answer ? O::WouldBeKept : O::Deletable, answer, fs, questions);
      return;
    }
  }
}

bool DeleteOneFile(FoundFile& file, const std::function<bool()>& confirmed, FileSystem& fs,
                   HolderQuestions& questions) {
  if (!FileIsPresent(file.path, fs) || !confirmed()) return false;
  std::error_code refused = fs.RemoveFile(file.path);
  Record(file, refused ? FoundFile::Outcome::Kept : FoundFile::Outcome::Deleted, refused, fs, questions);
  return true;
}

}  // namespace dravell
