#pragma once
// The one narrow door to the operating system's file services. Everything
// above it (walk, reader, run) is plain C++; each OS has one implementation.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace dravell {

// Separator of the host's paths ("\" on Windows, "/" elsewhere).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for the characters that end a folder part in a path.
bool IsNameBoundary(char c);

// The folder a fresh window starts on: the root of the file tree.
const char* RootFolderText();

// Entry attributes, with the values the walk's masks are written in.
enum Attribute : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileFacts {
  uint64_t size = 0;
  int64_t lastWrite = 0;  // seconds since 1970-01-01 UTC
};

// One folder read once: its entries in the order the file system gave them.
// Names are raw bytes, stored back to back, each followed by a NUL.
class Folder {
 public:
  struct Entry {
    uint32_t nameOffset;
    uint32_t nameLength;
    uint32_t attributes;
    bool isLink;
  };

  size_t Count() const { return entries_.size(); }
  std::string_view Name(size_t i) const {
    return {names_.data() + entries_[i].nameOffset, entries_[i].nameLength};
  }
  const char* NameZ(size_t i) const { return names_.data() + entries_[i].nameOffset; }
  uint32_t Attributes(size_t i) const { return entries_[i].attributes; }
  bool IsFolder(size_t i) const { return (Attributes(i) & kAttrDirectory) != 0; }
  bool IsLink(size_t i) const { return entries_[i].isLink; }
  const std::string& Path() const { return path_; }

  // Used by the implementations only.
  void Reset(std::string path) {
    path_ = std::move(path);
    names_.clear();
    entries_.clear();
  }
  void Add(std::string_view name, uint32_t attributes, bool isLink) {
    entries_.push_back({static_cast<uint32_t>(names_.size()),
                        static_cast<uint32_t>(name.size()), attributes, isLink});
    names_.append(name);
    names_.push_back('\0');
  }
  intptr_t handle = -1;  // the OS's open folder, while it is held

 private:
  std::string path_;
  std::string names_;
  std::vector<Entry> entries_;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual uint64_t Size() = 0;
  // Reads up to `length` bytes at `offset`; fewer only at the end of the
  // file. Throws OsError when the read fails.
  virtual size_t ReadAt(uint64_t offset, char* buffer, size_t length) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Reads every entry of a folder. With a parent, `name` is resolved inside
  // it and a link is never followed; without one, `path` is opened as given
  // (a start folder may be a link). False when it can't be read.
  virtual bool ReadFolder(const std::string& path, Folder* parent,
                          std::string_view name, Folder& out) = 0;
  // Lets go of the OS handle a read folder still holds (its entries stay).
  virtual void ReleaseFolder(Folder& folder) = 0;
  // Size and last write of entry i of a folder that was read.
  virtual bool Facts(const Folder& folder, size_t i, FileFacts& out) = 0;

  // Looks up exactly one path, without following a final link to a file.
  // A link to a folder counts as a folder.
  virtual bool LookUp(const std::string& path, bool& isFolder, FileFacts& facts) = 0;

  // Opens a regular file for reading without ever blocking; null when it
  // can't be opened (absent, refused, or not a regular file).
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;

  // Deletes a file. Refuses, as Windows does, a file that another process
  // holds open and a write-protected one. True when the file was removed.
  virtual bool DeleteFile(const std::string& path) = 0;

  // Converts a UTC time to the local calendar; false when it can't.
  virtual bool ToLocalTime(int64_t utcSeconds, DateTime& out) = 0;
};

// The file system of the machine the program runs on.
FileSystem& SystemFileSystem();

}  // namespace dravell
