#pragma once
// The search run's window, for a terminal or a script: rows go to standard
// output one line each, the boxes' texts to standard error.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "search/WindowServices.h"

namespace dravell {

class ConsoleWindow : public WindowServices {
 public:
  ConsoleWindow(std::string folder, bool deleteFiles, std::FILE* out, std::FILE* err)
      : folder_(std::move(folder)), delete_(deleteFiles), out_(out), err_(err) {}

  void ClearRows() override { cells_.clear(); }
  RowId AddRow(const std::string& caption) override;
  void AddSubItem(RowId row, const std::string& text) override;
  void SetDeletedCell(RowId row, const std::string& text) override;
  void AttachRowMenu(bool) override {}
  std::string FolderText() override { return folder_; }
  bool DeleteSwitchChecked() override { return delete_; }
  void SetCursor(AppCursor) override {}
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void ShowMessage(const std::string& text) override { Say(text); }

  // Writes the row the row procedure has just finished.
  void FlushRow();
  // 0: the run finished; 1: it finished but a file could not be deleted;
  // 2: an error ended it.
  int ExitStatus() const { return failed_ ? 2 : undeleted_ ? 1 : 0; }

 private:
  void Say(const std::string& text);

  std::string folder_;
  bool delete_;
  std::FILE* out_;
  std::FILE* err_;
  std::vector<std::string> cells_;  // the row being filled
  RowId rows_ = 0;
  bool undeleted_ = false;
  bool failed_ = false;
};

// One search run of the three lock-file names under `folder`, each row
// written as soon as it is done; returns ConsoleWindow::ExitStatus().
int RunConsoleSearch(const std::string& folder, bool deleteFiles, std::FILE* out, std::FILE* err,
                     FileSystem& fs = SystemFileSystem());

}  // namespace dravell
