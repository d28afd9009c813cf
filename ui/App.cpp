// The program's entry: the application object and its one window.

#include <wx/app.h>

#include "search/DateCell.h"
#include "ui/MessageBoxes.h"
#include "ui/uMain.h"

namespace dravell {

class TDravellApp : public wxApp {
 public:
  // The base class's OnInit would parse the command line; the program
  // reads none, so it is not called.
  bool OnInit() override {
    UseRegionalTimeFormats();
    fMain = new TfMain();
    fMain->Show();
    return true;
  }
  TfMain* fMain = nullptr;
};

}  // namespace dravell

wxIMPLEMENT_APP_NO_MAIN(dravell::TDravellApp);

int main(int, char** argv) {
  // Only the program's name is passed on, so neither wx nor GTK acts on
  // (or rejects) anything else that was given.
  char* args[] = {argv[0], nullptr};
  int count = 1;
  return wxEntry(count, args);
}
