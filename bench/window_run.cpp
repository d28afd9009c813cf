// Times one search run in the real window, started as a press of the start
// button would, with the closing box answered at once. Prints milliseconds.
// Usage (on a display): window_run FOLDER [RUNS]
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/DirectoryEdit.h"
#include "ui/Text.h"
#include "ui/uMain.h"

namespace {

class AnswerEveryBox : public wxModalDialogHook {
 public:
  AnswerEveryBox() { Register(); }
  ~AnswerEveryBox() override { Unregister(); }

 protected:
  int Enter(wxDialog*) override { return wxID_OK; }
  void Exit(wxDialog*) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_run FOLDER [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  wxApp::SetInstance(new wxApp);
  char* args[] = {argv[0], nullptr};
  int count = 1;
  if (!wxEntryStart(count, args)) return 2;
  std::vector<double> times;
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    AnswerEveryBox boxes;
    auto* frame = new dravell::TfMain();
    frame->Show();
    wxTheApp->Yield(true);
    frame->JvDirectoryEdit->SetText(dravell::PathText(argv[1]));
    frame->Button1Click();  // warms the cache
    for (int i = 0; i < runs; ++i) {
      auto start = std::chrono::steady_clock::now();
      frame->Button1Click();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    frame->Destroy();
  }
  wxEntryCleanup();
  std::sort(times.begin(), times.end());
  std::printf("%.1f\n", times[times.size() / 2]);
  return 0;
}
