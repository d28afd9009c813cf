#pragma once
// The program's one window: the folder field, the delete switch, the start
// button and the results list, with the walk and the row menu it owns.

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/variant.h>
#include <wx/vector.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "scan/Scrute.h"
#include "search/SearchRun.h"
#include "search/WindowServices.h"
#include "ui/MessageBoxes.h"
#include "ui/ResultsList.h"

class wxButton;
class wxCheckBox;
class wxPanel;
class wxStaticText;

namespace dravell {

class TJvDirectoryEdit;

class TfMain : public wxFrame, public WindowServices {
 public:
  explicit TfMain(FileSystem& fs = SystemFileSystem());
  ~TfMain() override;

  // The design's controls and components.
  wxPanel* Client;
  wxStaticText* Label1;
  wxStaticText* Label2;
  TJvDirectoryEdit* JvDirectoryEdit;
  wxCheckBox* CheckBox;
  wxButton* Button1;
  ResultsList* ListView;
  TScruteDossier ScruteDossier;
  wxMenu PopupMenu;
  wxMenuItem* Deletethisfile1;

  // Handlers.
  void FormCreate();
  void CheckBoxClick();
  void Button1Click();
  void ListViewContextPopup(const wxPoint& where);
  void Deletethisfile1Click();

  // What tests look at.
  bool RowMenuAttached() const { return attachedMenu_ != nullptr; }
  bool Walking() const { return runs_ > 0; }
  // The file the row menu acts on for a shown row.
  std::string RowFileName(unsigned index) const;
  // The tip a cell of a shown row gives when the mouse rests on it: why a
  // file was kept, on its "cannot delete" cell; empty elsewhere.
  wxString CellTip(unsigned index, unsigned column) const;
  // Shows the row menu at a point; replaceable so that tests can see it.
  std::function<void(wxMenu& menu, const wxPoint& where)> ShowMenu;

  // The search run's window services.
  void ClearRows() override;
  RowId AddRow(const FoundFile& file) override;
  void UpdateRow(RowId row, const FoundFile& file) override;
  void AttachRowMenu(bool attached) override;
  std::string FolderText() override;
  bool DeleteSwitchChecked() override;
  void SetCursor(AppCursor cursor) override;
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void ShowMessage(const std::string& text) override;

 private:
  void BuildDesign();
  void BuildList();
  void BindEvents();
  void FitLabels();
  void LayOutColumns();
  void PumpMessages();
  void OnClose(wxCloseEvent& event);
  bool RowIndex(RowId row, unsigned& index) const;
  void SetCell(unsigned index, unsigned column, const std::string& text);
  void SetShownCell(unsigned index, unsigned column, const wxString& text);
  void FlushRows();
  // Changes a row's record; a shown row's description follows.
  void ChangeRecord(unsigned index, const std::function<void(FoundFile&)>& change);
  void DescribeShownRow(unsigned index);
  bool Box(BoxKind kind, const std::string& text);

  FileSystem& fs_;
  SearchRun run_;
  wxMenu* attachedMenu_ = nullptr;
  RowId firstRow_ = 0;  // the id of row 0 since the list was last emptied
  RowId nextRow_ = 0;
  // Each row's file as the row shows it, path byte for byte: what its
  // cells' tips and descriptions say comes from here alone.
  std::vector<FoundFile> records_;
  std::vector<wxVector<wxVariant>> pending_;  // rows the list has yet to show
  int runs_ = 0;
  int busy_ = 0;
  bool closing_ = false;
  std::chrono::steady_clock::time_point lastPump_{};
  std::chrono::steady_clock::time_point lastRows_{};
};

}  // namespace dravell
