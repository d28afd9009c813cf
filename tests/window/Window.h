#pragma once
// What the window tests share: a shown main window, and the boxes a test
// expects, each really shown, looked at and answered.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include "tests/win32/WinTree.h"
#else
#include "../TempTree.h"
#endif
#include "ui/DirectoryEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/Text.h"
#include "ui/uMain.h"

namespace dravell {

#ifndef _WIN32
using testing::Exists;
using testing::Holder;
using testing::TempTree;
#endif

inline std::string Fixture(const char* name) { return std::string(DRAVELL_FIXTURES) + "/" + name; }

// A message box that must come, with this title and text, answered so.
struct ExpectBox {
  ExpectBox(const char* title, std::string text, int answer = wxID_OK)
      : title(title), text(std::move(text)), answer(answer) {}
  ExpectBox& Describe(const char* what) {
    description = what;
    return *this;
  }
  // Runs while the box is on the screen, before it is answered.
  ExpectBox& While(std::function<void()> shown) {
    whileShown = std::move(shown);
    return *this;
  }
  std::string title, text;
  int answer;
  std::string description;
  std::function<void()> whileShown;
};

inline bool HasIcon(wxWindow* box) {
  for (wxWindow* child : box->GetChildren())
    if (dynamic_cast<wxStaticBitmap*>(child)) return true;
  return false;
}

// The windows on the screen, boxes and menus included.
inline int ShownTopLevelWindows() {
#ifdef __WXGTK__
  int shown = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next)
    shown += gtk_widget_get_visible(GTK_WIDGET(w->data)) && gtk_widget_get_mapped(GTK_WIDGET(w->data));
  g_list_free(all);
  return shown;
#else
  int shown = 0;
  for (wxWindow* w : wxTopLevelWindows) shown += w->IsShown();
  return shown;
#endif
}

// Lets the expected boxes come, in order, each built and shown as the user
// sees it (an assertion while building one fails the test), then looks at
// it and answers it. Any other box fails the test.
class Boxes : public wxModalDialogHook {
 public:
  Boxes(std::initializer_list<ExpectBox> expected) : expected_(expected) { Register(); }
  ~Boxes() override {
    Unregister();
    for (size_t i = next_; i < expected_.size(); ++i)
      ADD_FAILURE() << "box never shown: " << expected_[i].title << ": " << expected_[i].text << " "
                    << expected_[i].description;
  }

 protected:
  int Enter(wxDialog* dialog) override {
    // A message box enters twice: as a message box, then as a dialog.
    if (open_.count(dialog) && open_[dialog]++ > 0) return wxID_NONE;
    open_[dialog] = 1;
    if (next_ >= expected_.size()) {
      ADD_FAILURE() << "unexpected box: " << ToU8(dialog->GetTitle());
      return wxID_CANCEL;
    }
#ifdef __WXMSW__
    // The system's box runs a loop of its own, where wx can't answer it:
    // it is looked at and answered before it shows.
    open_.erase(dialog);  // answered here, it never exits
    const ExpectBox& expected = expected_[next_++];
    Check(dialog, expected);
    if (expected.whileShown) expected.whileShown();
    return expected.answer;
#else
    AnswerOnceShown(dialog, expected_[next_++]);
    return wxID_NONE;  // the box shows
#endif
  }
  void Exit(wxDialog* dialog) override {
    if (--open_[dialog] == 0) open_.erase(dialog);
  }

 private:
  static void AnswerOnceShown(wxWeakRef<wxDialog> dialog, const ExpectBox& expected) {
    wxTheApp->CallAfter([dialog, &expected] {
      if (!dialog) return;
      if (!dialog->IsModal() || !dialog->IsShownOnScreen()) return AnswerOnceShown(dialog, expected);
      Check(dialog, expected);
      if (expected.whileShown) expected.whileShown();
      dialog->EndModal(expected.answer);
    });
  }
  static void Check(wxDialog* dialog, const ExpectBox& expected) {
    SCOPED_TRACE(expected.title + ": " + expected.text + " " + expected.description);
    auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ToU8(box->GetCaption()), expected.title);
    EXPECT_EQ(box->GetMessage(), DisplayText(expected.text));
    // Only the plain box, titled after the program, has no icon.
#ifdef __WXMSW__
    constexpr long kIcons = wxICON_ERROR | wxICON_WARNING | wxICON_QUESTION | wxICON_INFORMATION;
    EXPECT_EQ((box->GetMessageDialogStyle() & kIcons) != 0, expected.title != ApplicationTitle());
    EXPECT_EQ(box->GetMessageDialogStyle() & wxCENTRE, 0);  // centred on the screen, not the window
#else
    EXPECT_EQ(HasIcon(dialog), expected.title != ApplicationTitle());
    // The main window and this box: nothing else is on the screen.
    EXPECT_EQ(ShownTopLevelWindows(), 2);
#endif
  }

  std::vector<ExpectBox> expected_;
  size_t next_ = 0;
  std::map<wxDialog*, int> open_;
};

// Runs `code`, expecting the boxes listed after it.
#define WITH_BOXES(code, ...)  \
  do {                         \
    Boxes boxes_{__VA_ARGS__}; \
    code;                      \
  } while (0)

// Fails the test on any modal box while it lives.
class NoBox : public wxModalDialogHook {
 public:
  NoBox() { Register(); }
  ~NoBox() override { Unregister(); }

 protected:
  int Enter(wxDialog* dialog) override {
    ADD_FAILURE() << "unexpected box: " << ToU8(dialog->GetTitle());
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

struct Window {
  wxWeakRef<TfMain> frame = Shown(new TfMain());
  // Waits for the window to be on the screen: for half a minute at most,
  // far more than any display takes.
  static TfMain* Shown(TfMain* f) {
    f->Show();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!f->IsShownOnScreen() && std::chrono::steady_clock::now() < deadline) {
      wxTheApp->Yield(true);
      if (!f->IsShownOnScreen()) wxMilliSleep(10);
    }
    EXPECT_TRUE(f->IsShownOnScreen()) << "the window did not show within 30 s";
    wxTheApp->Yield(true);
    return f;
  }
  ~Window() {
    if (frame) frame->Destroy();
    wxTheApp->ProcessIdle();
  }
  TfMain* operator->() { return frame.get(); }
  std::vector<std::vector<std::string>> Rows() {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < frame->ListView->GetItemCount(); ++r) {
      rows.emplace_back();
      for (unsigned c = 0; c < 5; ++c) rows.back().push_back(ToU8(frame->ListView->GetTextValue(r, c)));
    }
    return rows;
  }
  void Search(const std::string& folder) {
    frame->JvDirectoryEdit->SetText(PathText(folder));
    frame->Button1Click();
  }
};

}  // namespace dravell
