#pragma once
// A file system that hands every call to another one: the base for adding
// something around the real one (watching what it answers, or, in tests,
// changing the tree at a chosen moment).

#include "platform/FileSystem.h"

namespace dravell {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}

  std::error_code ReadFolder(const std::string& path, Folder& out) override {
    return target_.ReadFolder(path, out);
  }
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out) override {
    return target_.ReadSubfolder(parent, name, out);
  }
  int ReadAheadWidth(const Folder& start) override { return target_.ReadAheadWidth(start); }
  std::unique_ptr<FolderRead> BeginSubfolderRead(Folder& parent, std::string_view name) override {
    return target_.BeginSubfolderRead(parent, name);
  }
  std::error_code EndSubfolderRead(std::unique_ptr<FolderRead> read, Folder& out) override {
    return target_.EndSubfolderRead(std::move(read), out);
  }
  bool StillSubfolder(Folder& parent, std::string_view name, Folder& read, FolderRead* checked) override {
    return target_.StillSubfolder(parent, name, read, checked);
  }
  std::unique_ptr<FolderRead> BeginSubfolderCheck(Folder& parent, std::string_view name,
                                                  Folder& read) override {
    return target_.BeginSubfolderCheck(parent, name, read);
  }
  std::error_code Facts(const Folder& folder, size_t i, FileFacts& out) override {
    return target_.Facts(folder, i, out);
  }
  std::error_code LookUp(const std::string& path, EntryKind& kind) override {
    return target_.LookUp(path, kind);
  }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path,
                                               std::error_code& error) override {
    return target_.OpenForReading(path, error);
  }
  std::error_code RemoveFile(const std::string& path) override { return target_.RemoveFile(path); }
  std::error_code CheckRemovable(const std::string& path) override {
    return target_.CheckRemovable(path);
  }
  std::vector<FileHolder> WhoHolds(const std::string& path) override { return target_.WhoHolds(path); }

 protected:
  FileSystem& target_;
};

}  // namespace dravell
