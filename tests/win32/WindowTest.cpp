// The window on Windows (wxMSW, run under Wine on a virtual display): a
// search, deleting during it, the row menu, and the plain box.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>

#include <map>

#include "platform/win32/WideText.h"
#include "tests/window/Window.h"

#include "tests/window/Assertions.h"

namespace dravell {
namespace {

using win32test::Exists;
using win32test::Holder;
using win32test::WinTree;

std::map<std::string, std::vector<std::string>> ByPath(const std::vector<std::vector<std::string>>& rows) {
  std::map<std::string, std::vector<std::string>> by;
  for (auto& r : rows) by[r[0]] = r;
  return by;
}

TEST(WindowOnWindows, ASearchListsTheFilesWithWindowsPaths) {
  WinTree t;
  std::string lck = t.CopyOf("unc-netdir-PDOXUSRS.LCK", "DATA/PDOXUSRS.LCK");
  std::string net = t.File("DATA/PDOXUSRS.NET", "abc");
  Window w;
  EXPECT_EQ(ToU8(w->GetTitle()), "Dravell pour Paradox !");
  WITH_BOXES(w.Search(t.root() + "\\"), ExpectBox("Information", "La recherche est terminée !"));
  auto rows = ByPath(w.Rows());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[lck][2], "46080");
  EXPECT_EQ(rows[lck][3], "\\\\SERVER\\CASH\\DATA\\");
  EXPECT_EQ(rows[lck][4], "Non");
  EXPECT_EQ(rows[net][3], "N/A");
  EXPECT_FALSE(rows[net][1].empty());
}

TEST(WindowOnWindows, WithTheSwitchOnAHeldFileIsKept) {
  WinTree t;
  std::string free = t.File("a/PARADOX.LCK", "x");
  std::string held = t.File("b/PARADOX.LCK", "x");
  Holder holder(held);
  Window w;
  w->CheckBox->SetValue(true);
  w->CheckBoxClick();
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche / suppression est terminée !"));
  auto rows = ByPath(w.Rows());
  EXPECT_EQ(rows[free][4], "Oui");
  EXPECT_EQ(rows[held][4], "Impossible de supprimer le fichier ");
  EXPECT_FALSE(Exists(free));
  EXPECT_TRUE(Exists(held));
}

TEST(WindowOnWindows, TheRowMenuDeletesAfterOkAndSaysWhenItCanNot) {
  WinTree t;
  std::string path = t.File("PARADOX.LCK", "x");
  std::string other = t.File("other/in-use.lck", "x");
  Window w;
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  ASSERT_EQ(w->ListView->GetItemCount(), 1);
  w->ListView->SelectRow(0);
  WITH_BOXES(w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + path + " ?", wxID_OK));
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(w.Rows()[0][4], "Oui");

  Holder holder(other);
  w->ListView->SetTextValue(PathText(other), 0, 0);  // as if edited in place
  w->ListView->SetTextValue("Non", 0, 4);
  WITH_BOXES(w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + other + " ?", wxID_OK),
             ExpectBox(ApplicationTitle().c_str(), "Impossible de supprimer le fichier " + other));
  EXPECT_TRUE(Exists(other));
  EXPECT_EQ(w.Rows()[0][4], "Non");
}

TEST(WindowOnWindows, TheDesignScalesWithTheScreenAndCutsNoCaption) {
  Window w;
  EXPECT_EQ(w->GetClientSize(), w->FromDIP(wxSize(691, 424)));
  EXPECT_EQ(w->ListView->GetRect(), wxRect(w->FromDIP(wxPoint(0, 152)), w->FromDIP(wxSize(691, 272))));
  EXPECT_EQ(ToU8(w->JvDirectoryEdit->GetText()), "C:\\");
  EXPECT_GE(w->CheckBox->GetSize().x, w->CheckBox->GetBestSize().x);
  EXPECT_GE(w->Label1->GetSize().x, w->Label1->GetTextExtent(w->Label1->GetLabel()).x);
}

TEST(WindowOnWindows, ClosingDuringARunStopsItAndShowsNoBox) {
  WinTree t;
  for (int i = 0; i < 50; ++i) t.File("d" + std::to_string(i) + "/PARADOX.LCK");
  Window w;
  wxTheApp->CallAfter([&] { w->Close(); });
  {
    NoBox none;
    w.Search(t.root());
  }
  EXPECT_LT(w->ListView->GetItemCount(), 50);  // the walk stopped at once
  EXPECT_FALSE(w->Walking());
  wxTheApp->ProcessIdle();  // the frame goes once the run is over
  EXPECT_FALSE(w.frame);
}

TEST(WindowOnWindows, ThePlainBoxIsTitledAfterTheProgramFile) {
  EXPECT_EQ(ApplicationTitle(), "window_tests");
}

}  // namespace
}  // namespace dravell


int wmain(int argc, wchar_t** argv) {
  if (int held = dravell::win32test::RunHolderIfAsked(argc, argv); held >= 0) return held;
  dravell::win32test::Utf8Arguments args(argc, argv);
  int count = argc;
  ::testing::InitGoogleTest(&count, args.pointers.data());
  wxApp::SetInstance(new wxApp);
  int one = 1;
  if (!wxEntryStart(one, args.pointers.data())) return 2;
  wxSetAssertHandler(dravell::windowtest::ReportAssert);
  int result;
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    result = RUN_ALL_TESTS();
  }
  wxEntryCleanup();
  return result != 0 || dravell::windowtest::AssertionFailed() ? 1 : 0;
}
