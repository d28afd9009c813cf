#pragma once
// What a search run needs of the window it runs in, and nothing more.

#include <string>

namespace dravell {

enum class AppCursor { Hourglass = -11, Arrow = -2 };

// What became of a file the run was asked to delete.
enum class Deletion { Done, Refused };

class WindowServices {
 public:
  using RowId = long;  // names a row for as long as the list keeps it

  virtual ~WindowServices() = default;

  // The results list.
  virtual void ClearRows() = 0;
  virtual RowId AddRow(const std::string& caption) = 0;
  virtual void AddSubItem(RowId row, const std::string& text) = 0;
  // Sub-cell 3, after a delete: its text, and what it says.
  virtual void SetDeletedCell(RowId row, const std::string& text, Deletion outcome) = 0;
  virtual void AttachRowMenu(bool attached) = 0;

  virtual std::string FolderText() = 0;
  virtual bool DeleteSwitchChecked() = 0;  // read afresh at every call

  virtual void SetCursor(AppCursor cursor) = 0;

  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInformation(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& text) = 0;  // the plain box
};

}  // namespace dravell
