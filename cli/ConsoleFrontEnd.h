#pragma once
// dravell-scan's front end of the search run, for a terminal or a script:
// rows go to standard output as each is done, what the window would say in
// a box to standard error.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Progress.h"
#include "cli/RowFormat.h"
#include "cli/Summary.h"
#include "platform/FileSystem.h"
#include "scan/WalkClock.h"
#include "search/WindowServices.h"

namespace dravell {

// Standard output could not take a row: the run must end at once.
class OutputFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConsoleFrontEnd : public RunFrontEnd {
 public:
  ConsoleFrontEnd(std::string folder, bool deleteFiles, std::FILE* out, std::FILE* err,
                  const RowFormat& format, ProgressLine* progress = nullptr)
      : folder_(std::move(folder)), delete_(deleteFiles), out_(out), err_(err), format_(format),
        progress_(progress) {}
  void ClearRows() override { pending_ = false; }
  RowId AddRow(const FoundFile& file) override;
  void UpdateRow(RowId row, const FoundFile& file) override;
  std::string FolderText() override { return folder_; }
  bool DeleteSwitchChecked() override { return delete_; }
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void ShowMessage(const std::string& text) override { Say(text); }

  // Writes the row the row procedure has just finished; throws
  // OutputFailed, after saying so, when standard output refuses it.
  void FlushRow();
  // A folder the walk could not read.
  void FolderUnread(const std::string& folder, std::error_code cause);
  // The run at a glance, on standard error.
  void WriteSummary();

  // 0: the run finished; 1: it finished, but a file could not be deleted
  // (or, checked, would not be); 3: it finished, but a folder could not be
  // read, so files may have gone unseen (whatever was kept besides); 2: an
  // error ended it.
  int ExitStatus() const { return failed_ ? 2 : unread_ ? 3 : kept_ ? 1 : 0; }

 private:
  // One message on standard error, written as the terminal view writes a
  // cell (whether standard error is a terminal or not)...
  void Say(const std::string& text);
  // ...or already so.
  void SayShown(const std::string& text);
  void SayWhyKept(const FoundFile& file);
  bool Write(const std::string& text);

  std::string folder_;
  bool delete_;
  std::FILE* out_;
  std::FILE* err_;
  const RowFormat& format_;
  ProgressLine* progress_;
  FoundFile row_;         // the row being filled...
  bool pending_ = false;  // ...and not written yet
  RunSummary summary_;    // of the rows written
  RowId rows_ = 0;
  bool headerWritten_ = false;
  bool kept_ = false;
  bool unread_ = false;
  bool failed_ = false;
  bool outputBroken_ = false;
  bool toldCannotCheck_ = false;
  std::vector<Untold> toldUntold_;  // each said once a run
};

struct ConsoleOptions {
  enum class Format { TabSeparated, Columns, JsonLines };
  std::string folder;
  bool deleteFiles = false;
  Format format = Format::TabSeparated;
  bool check = false;     // test each file as a delete would, deleting nothing
  bool summary = false;   // the run at a glance on standard error, at its end
  bool progress = false;  // on standard error, which is a terminal
  int readAhead = -1;     // folder reads in flight at once; negative: as suits the disk
  WalkClock clock = WalkClock::System();  // what the walk, and who holds a file, is timed by
};

// One search run of the three lock-file names under the folder, each row
// written as soon as it is done; returns ConsoleFrontEnd::ExitStatus().
int RunConsoleSearch(const ConsoleOptions& options, std::FILE* out, std::FILE* err,
                     FileSystem& fs = SystemFileSystem());
inline int RunConsoleSearch(const std::string& folder, bool deleteFiles, std::FILE* out,
                            std::FILE* err, FileSystem& fs = SystemFileSystem()) {
  ConsoleOptions options;
  options.folder = folder;
  options.deleteFiles = deleteFiles;
  return RunConsoleSearch(options, out, err, fs);
}

}  // namespace dravell
