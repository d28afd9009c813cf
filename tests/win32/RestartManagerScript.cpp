/*
 * Writes the mode and the holders as "key=value" lines, once at construction and again at each
 * Write, handing Replace the finished text.
 */
#include "tests/win32/RestartManagerScript.h"

#include <stdexcept>

namespace dravell::win32test {

StandInScript::StandInScript(const std::string& folder, const StandInAnswers& answers)
    : StandInFiles(L"DRAVELL_RM_SCRIPT", folder, "restart-manager-script.txt", "restart-manager-log.txt") {
  Write(answers);
}

void StandInScript::Write(const StandInAnswers& answers) {
  std::string text = "log=" + LogPath() + "\nmode=" + answers.mode + "\ngrow=" + (answers.grow ? "1" : "0") + "\n";
  for (const HeldBy& h : answers.held) {
    // The path comes last, so its spaces are let through; a line end would cut the entry in two.
    if (h.path.find_first_of("\r\n") != std::string::npos) throw std::invalid_argument("a held path on two lines");
    text += "held=" + std::to_string(h.pid) + " " + h.start + " " + ScriptHex(h.appName) + " " + h.path + "\n";
  }
  Replace(text);
}

}  // namespace dravell::win32test
