#pragma once
// The Windows file services, on the wide-character API and ntdll's
// relative opens. A folder the walk is in stays open, and every action on
// one of its entries (its facts, reading it, deleting it, checking it is
// gone) opens the entry relative to that folder's handle, never through
// its path text, and never through a reparse point (symbolic link,
// junction, mount point): one swapped in mid-run can't lead outside.

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HeldFolders.h"

namespace dravell {

class Win32FileSystem : public FileSystem {
 public:
  std::error_code ReadFolder(const std::string& path, Folder& out) override;
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out) override;
  int ReadAheadWidth(const Folder& start) override;
  std::unique_ptr<FolderRead> BeginSubfolderRead(Folder& parent, std::string_view name) override;
  std::error_code EndSubfolderRead(std::unique_ptr<FolderRead> read, Folder& out) override;
  bool StillSubfolder(Folder& parent, std::string_view name, Folder& read, FolderRead* checked) override;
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
  class AheadRead;
  friend struct Open;

  static std::error_code List(void* handle, Folder& out, std::vector<unsigned char>& buffer);
  std::error_code Track(Folder& out, void* handle, bool remote);
  std::error_code Resolve(std::string_view path, DirRef& dir, std::wstring& name);

  HeldFolders<Open> held_folders_;
  std::vector<unsigned char> listing_ = std::vector<unsigned char>(64 * 1024);
};

// True when the program runs under Wine rather than Windows.
bool RunningUnderWine();

}  // namespace dravell
