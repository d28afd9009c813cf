#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace dravell {

class PosixFileSystem : public FileSystem {
 public:
  bool ReadFolder(const std::string& path, Folder* parent, std::string_view name,
                  Folder& out) override;
  void ReleaseFolder(Folder& folder) override;
  bool Facts(const Folder& folder, size_t i, FileFacts& out) override;
  bool LookUp(const std::string& path, bool& isFolder, FileFacts& facts) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;
  bool DeleteFile(const std::string& path) override;
  bool ToLocalTime(int64_t utcSeconds, DateTime& out) override;

 private:
  bool ListOpenFolder(int fd, Folder& out);
  std::vector<char> direntBuffer_ = std::vector<char>(64 * 1024);
};

// Whether a process (this one included) holds the file open or locked, as
// far as /proc lets this user see. Used where a lease can't tell.
bool OpenElsewhere(const struct stat& file);

// What `rm` calls write-protected: no write bit at all, or none this user has.
bool IsWriteProtected(const std::string& path, const struct stat& file);

}  // namespace dravell
