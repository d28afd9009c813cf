#pragma once
// wx keeps its assertions in release builds, where each one is an English
// dialog before the user: in the window tests any of them is a failure,
// even one outside a test.

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

namespace dravell::windowtest {

inline bool& AssertionFailed() {
  static bool failed = false;
  return failed;
}

inline void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
  AssertionFailed() = true;
  ADD_FAILURE_AT(file.utf8_str(), line)
      << "wx assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

}  // namespace dravell::windowtest
