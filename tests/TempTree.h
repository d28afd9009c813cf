#pragma once
// Real folders and files for the tests, removed again afterwards.

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/PosixFileSystem.h"
#include "search/ResultCells.h"
#include "search/WindowServices.h"

namespace dravell::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  std::string Dir(const std::string& rel) const;  // creates it and its parents
  std::string File(const std::string& rel, const std::string& content = "");
  std::string CopyOf(const std::string& source, const std::string& rel);
  void SetLastWrite(const std::string& rel, int64_t utcSeconds);
  void Link(const std::string& target, const std::string& rel);
  // Folders `levels` deep below `rel`, each named `name`, made one level at
  // a time (the path may be far longer than the system's path limit);
  // returns the deepest folder's path.
  std::string Deep(const std::string& rel, int levels, const std::string& name);
  // Writes a file in a folder that Deep made.
  void FileIn(const std::string& folder, const std::string& name, const std::string& content = "");

 private:
  std::string root_;
};

std::string ReadWhole(const std::string& path);
// All a stream holds, from its start; closes it.
std::string ReadAllAndClose(std::FILE* f);
bool Exists(const std::string& path);

// Whether a path names anything, looked up one name at a time (so a path
// of any length can be asked about).
bool ExistsDeep(const std::string& path);

// A second process that holds a file open until it is destroyed; or, with
// mapOnly, that maps it and closes its descriptor.
class Holder {
 public:
  explicit Holder(const std::string& path, uid_t asUser = 0, bool mapOnly = false);
  ~Holder();
  pid_t pid() const { return pid_; }
  // How a kept file's message names it: "in use by PROGRAM (pid PID, user
  // USER)", in the catalog's French when `french`. The holder is a fork of
  // the test, so it has the test's program name.
  std::string Named(bool french = false) const;

 private:
  pid_t pid_ = -1;
  uid_t user_ = 0;
  int release_ = -1;  // closing it lets the holder go
};

// Makes the calling process the unprivileged user `uid` (0: stays as it is).
void DropPrivilegesTo(uid_t uid);

// Runs `body` in a child that has dropped to the unprivileged user `nobody`
// and returns its exit status (or 200 + signal).
int AsNobody(const std::function<int()>& body);
uid_t NobodyUid();
// The account's name, or its number when it has none. Safe with threads,
// as the suite's walks run helper threads.
std::string UserName(uid_t uid);

// The machine's file system, but every read after an open fails, as on a
// failing disk.
class FailingReads : public PosixFileSystem {
  struct Broken : ReadableFile {
    size_t ReadAt(uint64_t, char*, size_t) override { throw OsError("I/O error"); }
  };

 public:
  std::error_code OpenForReading(const std::string&, std::unique_ptr<ReadableFile>& out) override {
    out = std::make_unique<Broken>();
    return {};
  }
};

// A window that keeps what the run shows it.
class RecordingWindow : public WindowServices {
 public:
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> errors, infos, messages;
  std::vector<AppCursor> cursors;
  std::vector<FoundFile> deleted;  // each file the run was asked to delete, as it then was
  std::string folder;
  bool deleteSwitch = false;
  bool menuAttached = true;
  std::function<void()> onMessage;  // runs inside a plain box, like a modal loop

  void ClearRows() override { rows.clear(); }
  // The cells as the window shows them: caption, date, size, net path, deleted.
  RowId AddRow(const FoundFile& file) override {
    rows.push_back({file.path, DateCellText(file), SizeCellText(file)});
    return static_cast<RowId>(rows.size() - 1);
  }
  void UpdateRow(RowId row, const FoundFile& file) override {
    rows.at(row).resize(5);
    rows.at(row)[3] = NetPathCellText(file);
    rows.at(row)[4] = DeletedCellText(file);
    if (file.outcome != FoundFile::Outcome::Listed) deleted.push_back(file);
  }
  void AttachRowMenu(bool attached) override { menuAttached = attached; }
  std::string FolderText() override { return folder; }
  bool DeleteSwitchChecked() override { return deleteSwitch; }
  void SetCursor(AppCursor c) override { cursors.push_back(c); }
  void ShowError(const std::string& t) override { errors.push_back(t); }
  void ShowInformation(const std::string& t) override { infos.push_back(t); }
  void ShowMessage(const std::string& t) override {
    messages.push_back(t);
    if (onMessage) onMessage();
  }
};

}  // namespace dravell::testing
