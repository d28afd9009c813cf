#pragma once
// Where the toolkit's list does not behave as a Windows list view does, the
// results list is brought in line here. The native list view of Windows
// needs only its selection hidden without the focus (wx asks for it shown);
// on GTK each point needs a word with the tree view.

#include <wx/string.h>

#include <functional>

#include "ui/ResultsList.h"

namespace dravell {

// The selected row is drawn only while the list has the focus (it stays
// selected all the same)...
void HideSelectionWithoutFocus(ResultsList* list);
// ...and while the row menu is open, which on GTK takes the focus away.
void ShowSelectionWhileMenuOpen(ResultsList* list, bool open);

// Focus alone selects nothing (a GTK list selects its first row when it
// gets the focus): only a row the user picks is selected.
void SelectOnlyPickedRows(ResultsList* list);

// A changed cell is told to screen readers, not only redrawn.
void AnnounceRowChange(ResultsList* list, unsigned row);

// The tooltip of a cell: what `tip` gives for it (why a file was kept),
// else, when its text does not fit, its whole text.
using CellTipSource = std::function<wxString(unsigned row, unsigned column)>;
void ShowCellTips(ResultsList* list, CellTipSource tip);
// A shown cell's tip told to screen readers too, as its description (on
// Windows the list view's tooltip is what they read).
void DescribeCell(ResultsList* list, unsigned row, unsigned column, const wxString& text);
// The whole text of a cell that does not fit; empty when it fits.
wxString CutCellText(ResultsList* list, unsigned row, unsigned column);

// Headers are drawn in the text colour of an enabled control, not greyed.
void DrawHeadersEnabled(ResultsList* list);

}  // namespace dravell
