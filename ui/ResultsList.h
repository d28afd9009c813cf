#pragma once
// The results list, as each system's users know it: on Windows the
// system's own list view (report mode), elsewhere wx's data view list
// (a GTK tree view). Both offer the same few operations the window uses,
// under the data view's names.

#include <wx/dataview.h>
#include <wx/listctrl.h>

#include <functional>
#include <vector>

namespace dravell {

struct ResultsColumn {
  const char* caption;
  int width;
  bool editable;  // edited in place (the first column)
};

#ifdef __WXMSW__
class ResultsList : public wxListCtrl {
 public:
  ResultsList(wxWindow* parent, const wxPoint& pos, const wxSize& size);
  void AddColumns(const std::vector<ResultsColumn>& columns);
  unsigned ColumnCount() const { return static_cast<unsigned>(GetColumnCount()); }
  void SetColumnWidthTo(unsigned column, int width) { SetColumnWidth(static_cast<int>(column), width); }
  wxString ColumnTitle(unsigned column) const;

  void AppendItem(const wxVector<wxVariant>& cells);
  wxString GetTextValue(unsigned row, unsigned column) const;
  void SetTextValue(const wxString& text, unsigned row, unsigned column);
  int GetSelectedRow() const;
  void SelectRow(unsigned row);
  void UnselectAll();
  int GetSelectedItemsCount() const { return GetSelectedItemCount(); }

  // A right click on a row (selecting it first), or the keyboard's menu
  // key, asks for the row menu at a point (wxDefaultPosition: the mouse);
  // a right click on the empty part clears the selection and asks too.
  void OnRowMenu(std::function<void(const wxPoint&)> ask);
};
#else
class ResultsList : public wxDataViewListCtrl {
 public:
  ResultsList(wxWindow* parent, const wxPoint& pos, const wxSize& size);
  void AddColumns(const std::vector<ResultsColumn>& columns);
  unsigned ColumnCount() const { return GetColumnCount(); }
  void SetColumnWidthTo(unsigned column, int width) { GetColumn(column)->SetWidth(width); }
  wxString ColumnTitle(unsigned column) const { return GetColumn(column)->GetTitle(); }
  void OnRowMenu(std::function<void(const wxPoint&)> ask);
};
#endif

}  // namespace dravell
