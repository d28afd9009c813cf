#pragma once
// The Windows file services, on the wide-character API and ntdll's
// relative opens. A folder the walk is in stays open, and every action on
// one of its entries (its facts, reading it, deleting it, checking it is
// gone) opens the entry relative to that folder's handle, never through
// its path text, and never through a reparse point (symbolic link,
// junction, mount point): one swapped in mid-run can't lead outside.

#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HeldFolders.h"

namespace dravell {

class Win32FileSystem : public FileSystem {
 public:
  std::error_code ReadFolder(const std::string& path, Folder& out) override;
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                ReadOptions how = {}) override;
  std::error_code StampOf(Folder& parent, std::string_view name, FolderStamp& out) override;
  void Refresh(Folder& folder) override;
  std::error_code Facts(const Folder& folder, size_t i, FileFacts& out) override;
  std::error_code LookUp(const std::string& path, EntryKind& kind) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path,
                                               std::error_code& error) override;
  std::error_code RemoveFile(const std::string& path) override;
  std::error_code CheckRemovable(const std::string& path) override;

 private:
  std::error_code Remove(const std::string& path, bool checking);
  struct Open;
  class DirRef;
  friend struct Open;

  static std::error_code List(void* handle, Folder& out);
  std::error_code Track(Folder& out, void* handle, bool stamp);
  std::error_code Resolve(std::string_view path, DirRef& dir, std::wstring& name);

  // Guards the held folders, which reads on other threads add to.
  std::mutex mutex_;
  HeldFolders<Open> held_folders_;
};

// True when the program runs under Wine rather than Windows.
bool RunningUnderWine();

}  // namespace dravell
