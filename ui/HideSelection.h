#pragma once

class wxDataViewCtrl;

namespace dravell {

// The list's selected row is drawn only while the list has the focus (it
// stays selected all the same), as a Windows list view does by default.
void HideSelectionWithoutFocus(wxDataViewCtrl* list);

}  // namespace dravell
