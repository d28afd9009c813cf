#include "ui/ResultsList.h"

namespace dravell {

#ifdef __WXMSW__

ResultsList::ResultsList(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, wxID_ANY, pos, size,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS | wxLC_NO_SORT_HEADER | wxBORDER_NONE) {}

void ResultsList::AddColumns(const std::vector<ResultsColumn>& columns) {
  for (size_t i = 0; i < columns.size(); ++i)
    InsertColumn(static_cast<long>(i), wxString::FromUTF8(columns[i].caption), wxLIST_FORMAT_LEFT,
                 columns[i].width);
}

wxString ResultsList::ColumnTitle(unsigned column) const {
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT);
  GetColumn(static_cast<int>(column), item);
  return item.GetText();
}

void ResultsList::AppendItem(const wxVector<wxVariant>& cells) {
  long row = InsertItem(GetItemCount(), cells.empty() ? wxString() : cells[0].GetString());
  for (size_t c = 1; c < cells.size(); ++c) SetItem(row, static_cast<int>(c), cells[c].GetString());
}

wxString ResultsList::GetTextValue(unsigned row, unsigned column) const {
  return GetItemText(static_cast<long>(row), static_cast<int>(column));
}

void ResultsList::SetTextValue(const wxString& text, unsigned row, unsigned column) {
  SetItem(static_cast<long>(row), static_cast<int>(column), text);
}

int ResultsList::GetSelectedRow() const {
  long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  return row < 0 ? wxNOT_FOUND : static_cast<int>(row);
}

void ResultsList::SelectRow(unsigned row) {
  SetItemState(static_cast<long>(row), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void ResultsList::UnselectAll() {
  for (long row = -1; (row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
    SetItemState(row, 0, wxLIST_STATE_SELECTED);
}

void ResultsList::OnRowMenu(std::function<void(const wxPoint&)> ask) {
  Bind(wxEVT_CONTEXT_MENU, [this, ask](wxContextMenuEvent& e) {
    if (e.GetPosition() == wxDefaultPosition) {  // the menu key, Shift+F10
      wxPoint where = wxDefaultPosition;
      wxRect rect;
      int selected = GetSelectedRow();
      if (selected != wxNOT_FOUND && GetItemRect(selected, rect)) where = rect.GetBottomLeft();
      return ask(where);
    }
    int flags = 0;
    long row = HitTest(ScreenToClient(e.GetPosition()), flags);
    if (row < 0)
      UnselectAll();
    else
      SelectRow(static_cast<unsigned>(row));
    ask(wxDefaultPosition);
  });
}

#else

ResultsList::ResultsList(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxDataViewListCtrl(parent, wxID_ANY, pos, size, wxDV_SINGLE | wxDV_ROW_LINES | wxBORDER_NONE) {}

void ResultsList::AddColumns(const std::vector<ResultsColumn>& columns) {
  for (const ResultsColumn& c : columns) {
    // Headers can be resized but neither sort nor reorder.
    wxDataViewColumn* column =
        AppendTextColumn(wxString::FromUTF8(c.caption), c.editable ? wxDATAVIEW_CELL_EDITABLE : wxDATAVIEW_CELL_INERT,
                         c.width, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    // A path keeps both its start folder and its file name in sight.
    column->GetRenderer()->EnableEllipsize(c.editable ? wxELLIPSIZE_MIDDLE : wxELLIPSIZE_END);
  }
}

void ResultsList::OnRowMenu(std::function<void(const wxPoint&)> ask) {
  Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this, ask](wxDataViewEvent& e) {
    // As on Windows, a right click on a row selects it first, and one on
    // the empty part of the list clears the selection.
    if (!e.GetItem().IsOk())
      UnselectAll();
    else if (!IsSelected(e.GetItem()))
      Select(e.GetItem());
    ask(wxDefaultPosition);
  });
  Bind(wxEVT_CONTEXT_MENU, [this, ask](wxContextMenuEvent& e) {
    // The menu key and Shift+F10 come here (a right click comes above, and
    // only there): the menu opens under the selected row.
    if (e.GetPosition() != wxDefaultPosition) return;
    wxPoint where = wxDefaultPosition;
    wxDataViewItem selected = GetSelection();
    if (selected.IsOk()) where = GetItemRect(selected).GetBottomLeft();
    ask(where);
  });
}

#endif

}  // namespace dravell
