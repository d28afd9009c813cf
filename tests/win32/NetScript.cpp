/*
 * Turns a NetAnswers into "key=value" lines in the form StandInNet.h parses. The whole text is
 * built and checked first, so a bad field throws before Replace is reached.
 */
#include "tests/win32/NetScript.h"

#include <stdexcept>

namespace dravell::win32test {
namespace {

// A word of a line: the stand-ins split at spaces, and lines at line ends.
const std::string& Word(const std::string& word) {
  // Split refuses an empty word, and a space inside one would push the fields after it out of
  // place.
  if (word.empty() || word.find_first_of(" \r\n") != std::string::npos)
    throw std::invalid_argument("not one word of the net script: \"" + word + "\"");
  return word;
}

// The last field takes what is left of its line, so spaces may stay: "share=SRV DATA D:\My Files"
// gives the folder "D:\My Files".
const std::string& Rest(const std::string& rest) {
  if (rest.empty() || rest.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("not the end of a line of the net script: \"" + rest + "\"");
  return rest;
}

}  // namespace

NetScript::NetScript(const std::string& folder, const NetAnswers& answers)
    : StandInFiles(L"DRAVELL_NET_SCRIPT", folder, "net-script.txt", "net-log.txt") {
  Write(answers);
}

void NetScript::Write(const NetAnswers& answers) {
  std::string text = "log=" + LogPath() + "\n";
  for (const NetServer& s : answers.servers) text += "server=" + Word(s.name) + " " + Word(s.mode) + "\n";
  for (const NetShare& s : answers.shares)
    text += "share=" + Word(s.server) + " " + Word(s.share) + " " + Rest(s.folder) + "\n";
  // Hex keeps a user with spaces one word.
  for (const NetOpen& o : answers.opens)
    text += "open=" + Word(o.server) + " " + ScriptHex(o.user) + " " + Rest(o.path) + "\n";
  for (const NetSession& s : answers.sessions)
    text += "session=" + Word(s.server) + " " + ScriptHex(s.user) + " " + ScriptHex(s.machine) + "\n";
  for (const NetDrive& d : answers.drives) text += "drive=" + Word(d.letter) + " " + Rest(d.share) + "\n";
  // ParseLine takes no other value, so false is told by leaving the line out.
  if (answers.mprNever) text += "mpr=never\n";
  Replace(text);
}

}  // namespace dravell::win32test
