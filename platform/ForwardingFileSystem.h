/*
 * Passes each call straight to the wrapped target with the same arguments, and gives back its
 * result and error code unchanged. A subclass overrides the calls it cares about and reaches the
 * real one through target_. Nothing is kept or locked here, so an override of a call that may run
 * on any thread must guard its own state.
 */
#pragma once
// A file system that hands every call to another one: the base for adding
// something around the real one (watching what it answers, or, in tests,
// changing the tree at a chosen moment).

#include "platform/FileSystem.h"

namespace dravell {

class ForwardingFileSystem : public FileSystem {
 public:
  // Only a reference is kept: the target must outlive this object.
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}

  std::error_code ReadFolder(const std::string& path, Folder& out) override {
    return target_.ReadFolder(path, out);
  }
  // `how` is passed on explicitly; left out, the target would fall back to its own default and
  // lose spareOnly, stamp or typesLater.
  std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                ReadOptions how = {}) override {
    return target_.ReadSubfolder(parent, name, out, how);
  }
  std::error_code StampOf(Folder& parent, std::string_view name, FolderStamp& out) override {
    return target_.StampOf(parent, name, out);
  }
  std::error_code TypeEntries(Folder& folder, size_t from, size_t to) override {
    return target_.TypeEntries(folder, from, to);
  }
  void Refresh(Folder& folder) override { target_.Refresh(folder); }
  std::error_code Facts(const Folder& folder, size_t i, FileFacts& out) override {
    return target_.Facts(folder, i, out);
  }
  // Goes to the target's FactsAhead, not through Facts above: a subclass changing what is answered
  // must override both.
  std::error_code FactsAhead(const Folder& folder, size_t i, FileFacts& out) override {
    return target_.FactsAhead(folder, i, out);
  }
  std::error_code TextAhead(const Folder& folder, size_t i, uint64_t offset, size_t most,
                            std::string& out) override {
    return target_.TextAhead(folder, i, offset, most, out);
  }
  std::error_code LookUp(const std::string& path, EntryKind& kind) override {
    return target_.LookUp(path, kind);
  }
  std::error_code OpenForReading(const std::string& path,
                                 std::unique_ptr<ReadableFile>& out) override {
    return target_.OpenForReading(path, out);
  }
  std::error_code RemoveFile(const std::string& path) override { return target_.RemoveFile(path); }
  std::error_code CheckRemovable(const std::string& path) override {
    return target_.CheckRemovable(path);
  }
  HolderAnswer WhoHolds(const std::string& path, HolderQuestions& questions) override {
    return target_.WhoHolds(path, questions);
  }

 protected:
  // Calls the target makes on itself don't come back through a subclass's overrides.
  FileSystem& target_;
};

}  // namespace dravell
