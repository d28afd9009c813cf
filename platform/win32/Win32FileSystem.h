#pragma once
// The Windows file services, on the wide-character API and ntdll's
// relative opens. A folder the walk is in stays open, and every action on
// one of its entries (its facts, reading it, deleting it, checking it is
// gone) opens the entry relative to that folder's handle, never through
// its path text, and never through a reparse point (symbolic link,
// junction, mount point): one swapped in mid-run can't lead outside.

#include <string>
#include <vector>

#include "platform/FolderTree.h"

namespace dravell {

class Win32FileSystem : public FolderTree {
 public:
  Win32FileSystem();

  void Refresh(Folder& folder) override;
  std::error_code RemoveFile(const std::string& path) override;
  std::error_code CheckRemovable(const std::string& path) override;
  // The programs of this machine that hold it, as the Restart Manager
  // tells them, and the SMB clients, as the file's server tells them.
  HolderAnswer WhoHolds(const std::string& path, HolderQuestions& questions) override;

 protected:
  std::error_code OpenStartFolder(const std::string& path, Handle& out) override;
  std::error_code OpenFolderIn(Handle dir, std::string_view name, Handle& out) override;
  std::error_code DuplicateFolderHandle(Handle h, Handle& out) override;
  std::error_code ListFolder(Handle h, Folder& out, bool typesLater) override;
  std::error_code StampOpenFolder(Handle h, FolderStamp& out) override;
  std::error_code StampFolderIn(Handle dir, std::string_view name, FolderStamp& out) override;
  bool IsOnAShare(Handle start, const std::string& path) override;
  std::error_code FileFactsIn(Handle dir, std::string_view name, FileFacts& out) override;
  std::error_code EntryKindIn(Handle dir, std::string_view name, EntryKind& out) override;
  std::error_code OpenFileIn(Handle dir, std::string_view name, bool ahead,
                             std::unique_ptr<ReadableFile>& out) override;

 private:
  std::error_code Remove(const std::string& path, bool checking);
};

// True when the program runs under Wine rather than Windows.
bool RunningUnderWine();

}  // namespace dravell
