#pragma once
// What a search run needs of whatever shows it, and nothing more: any
// front end shows rows and says things; a window has a row menu and a
// cursor besides.

#include <string>

#include "search/FoundFile.h"

namespace dravell {

enum class AppCursor { Hourglass = -11, Arrow = -2 };

class RunFrontEnd {
 public:
  using RowId = long;  // names a row for as long as the list keeps it

  virtual ~RunFrontEnd() = default;

  // The results list.
  virtual void ClearRows() = 0;
  // A row for a file just found: its path, date and size.
  virtual RowId AddRow(const FoundFile& file) = 0;
  // The row's file as the run has learnt more of it: its network path, and
  // what became of it.
  virtual void UpdateRow(RowId row, const FoundFile& file) = 0;

  virtual std::string FolderText() = 0;
  virtual bool DeleteSwitchChecked() = 0;  // read afresh at every call

  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInformation(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& text) = 0;  // the plain box
};

class WindowServices : public RunFrontEnd {
 public:
  virtual void AttachRowMenu(bool attached) = 0;
  virtual void SetCursor(AppCursor cursor) = 0;
};

}  // namespace dravell
