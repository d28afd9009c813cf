// dravell-scan: the lock-file search without a desktop, for servers and
// scripts. The same run as the window's.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/ConsoleFrontEnd.h"
#include "i18n/Translate.h"
#include "platform/Console.h"
#include "scan/Tuning.h"
#include "search/DateCell.h"
#ifdef _WIN32
#include "platform/win32/WideText.h"
#endif

namespace {

// From project() in CMakeLists.txt, the one place the version is written.
const char kVersion[] = DRAVELL_VERSION;

// Serves both --help, on standard output, and UsageError, on standard error, so a change to an
// option in Main needs its text changed here too. Backslashes are doubled for the compiler: "\\t"
// in this source prints as \t.
const char kUsage[] =
    "Usage: dravell-scan [--delete | --check] [--json] [--summary]\n"
    "                    [--read-ahead=N] FOLDER\n"
    "       dravell-scan --version | --help\n"
    "Searches FOLDER and all its subfolders for Paradox lock files\n"
    "(pdoxusrs.net, pdoxusrs.lck, paradox.lck) and writes one row for each:\n"
    "path, date, size, network path (read from PDOXUSRS.LCK), deleted.\n"
    "\n"
    "  --delete   delete every file found; a file another process uses, or a\n"
    "             write-protected one, is kept (standard error says why)\n"
    "  --check    test every file found exactly as --delete would, and delete\n"
    "             nothing: the last cell says \"Supprimable\" or why it would\n"
    "             be kept; exit status 1 when some would be\n"
    "  --summary  at the end, on standard error: how many files were found,\n"
    "             deleted and kept, and the network paths the PDOXUSRS.LCK\n"
    "             files record, with those that differ from the most common\n"
    "             (always, when the rows go to a terminal)\n"
    "  --json     one JSON object a line: path, date (ISO 8601), date_text,\n"
    "             size, net_path (null where there is none), outcome (kept,\n"
    "             deleted, refused or deletable), deleted_text and, for a file\n"
    "             refused, reason (in_use, write_protected, access_denied,\n"
    "             cannot_check, not_regular_file or gone) and holders: who\n"
    "             holds it open, a list of objects with pid, program and\n"
    "             user, each null where the system does not tell it (on\n"
    "             Windows, a program this user may not look into has no\n"
    "             user, and no program when Windows gives it no name) and,\n"
    "             for an SMB client of the file server, client_user and\n"
    "             client_machine (a client of Samba on Linux comes with\n"
    "             smbd's pid; one named by a Windows server has no pid,\n"
    "             program or user). A path that is not valid UTF-8 shows\n"
    "             U+FFFD for each bad byte, and path_bytes then holds its\n"
    "             exact bytes in hexadecimal\n"
    "  --read-ahead=N  read at most N folders at once ahead of the search\n"
    "             (0: one at a time); by default a few on a local disk, more\n"
    "             on a network share. The rows and their order stay the same\n"
    "  --version  print the version\n"
    "  --help     print this help\n"
    "  --         what follows is FOLDER, even if it begins with \"-\"\n"
    "\n"
    "Into a pipe or a file the rows are tab-separated, one a line, with \"\\\\\",\n"
    "\"\\t\", \"\\n\", \"\\r\" and \"\\xHH\" (a byte that is not UTF-8) escaped. On a\n"
    "terminal they are aligned columns under a header, fitted to its width,\n"
    "and standard error shows the progress. Messages go to standard error.\n"
    "\n"
    "Exit status: 0 done; 1 done, but a file could not be deleted (or with\n"
    "--check would not be: standard error says which and why); 2 an error\n"
    "ended the search (standard output could not be written, for one) or the\n"
    "command line was wrong; 3 done, but a folder could not be read, so files\n"
    "in it may have gone unseen (standard error says which and why).\n";

// Checks the characters and the length before converting, so that std::stoi can neither throw nor
// overflow: "" and "-1" and "1000" are refused unconverted, while "007" gives 7.
bool ReadCount(const std::string& text, int& out) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // `out` is set even when the number is then found too large and the result is false, so a caller
  // must not use it after a false.
  out = std::stoi(text);
  return out <= dravell::tuning::option::kMaxReadAhead;
}

// Hands back the exit status for a wrong command line, so that Main can report and leave in one
// return statement.
int UsageError(const std::string& why) {
  dravell::WriteText(stderr, "dravell-scan: " + why + "\n" + kUsage);
  return 2;
}

// Reads the whole command line before the search starts, so a mistake in any argument ends the run
// with nothing searched or deleted. The value returned is the process's exit status.
int Main(int argc, char** argv) {
  using namespace dravell;
  // Comes before anything is written or opened: a file opened while a standard stream is closed
  // could take that stream's place and receive the rows or messages.
  if (!PrepareStandardStreams()) {
    std::fputs("dravell-scan: standard output is closed; nothing was searched\n", stderr);
    return 2;
  }

  dravell::ConsoleOptions options;
  bool json = false, haveFolder = false, optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsDone && arg == "--") {
      // Only the first "--" ends the options; a second one is taken as the folder's name, so "--
      // --" searches a folder called "--".
      optionsDone = true;
    } else if (!optionsDone && arg == "--help") {
      WriteText(stdout, kUsage);
      // Leaves from inside the loop: arguments after this one are not looked at, but a wrong one
      // before it has already ended the run with 2.
      return 0;
    } else if (!optionsDone && arg == "--version") {
      WriteText(stdout, std::string("dravell-scan ") + kVersion + "\n");
      return 0;
    } else if (!optionsDone && arg == "--delete") {
      options.deleteFiles = true;
    } else if (!optionsDone && arg == "--check") {
      options.check = true;
    } else if (!optionsDone && arg == "--summary") {
      options.summary = true;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && arg.rfind("--read-ahead=", 0) == 0) {
      // 13 is the length of "--read-ahead=", so "--read-ahead=8" passes on "8". With nothing after
      // the sign the text is empty and refused. When the option is repeated, the last one counts.
      if (!ReadCount(arg.substr(13), options.readAhead))
        return UsageError("--read-ahead takes a number from 0 to " +
                          std::to_string(dravell::tuning::option::kMaxReadAhead));
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to get here and is taken as a folder name, as is an empty
      // argument.
      return UsageError("unknown option " + arg);
    } else if (haveFolder) {
      // Tested by the flag, not by the folder's text, so an empty first FOLDER still counts as
      // given.
      return UsageError("only one FOLDER may be given");
    } else {
      options.folder = arg;
      haveFolder = true;
    }
  }
  if (!haveFolder) return UsageError("no FOLDER given");
  // Checked after the loop, so the two are refused in whichever order they come.
  if (options.check && options.deleteFiles) return UsageError("--check and --delete exclude each other");
  // An empty text would mean the root of the whole file tree: never what a
  // script with an unset variable meant.
  if (options.folder.empty()) return UsageError("FOLDER is empty");

  // Both calls must come before the search, since the terminal columns take their header texts and
  // widths from the catalog and the regional formats.
  UseRegionalTimeFormats();
  UseLanguage("fr");
  // --json is tested first and so holds on a terminal too.
  options.format = json                 ? ConsoleOptions::Format::JsonLines
                   : IsTerminal(stdout) ? ConsoleOptions::Format::Columns
                                        : ConsoleOptions::Format::TabSeparated;
  // Depends on standard error alone: with the rows redirected to a file, a person at the terminal
  // still sees the progress.
  options.progress = IsTerminal(stderr);
  if (options.format == ConsoleOptions::Format::Columns) options.summary = true;
  return RunConsoleSearch(options, stdout, stderr);
}

}  // namespace

#ifdef _WIN32
// The arguments as Windows holds them, UTF-16, made UTF-8 losslessly.
int wmain(int argc, wchar_t** argv) {
  // `args` owns the UTF-8 bytes that `pointers` refers to, so it must stay alive and unchanged
  // until Main returns. The pointers are taken in a second loop because a growing vector moves its
  // strings, which would leave earlier pointers dangling.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(dravell::Narrow(argv[i]));
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  // Keeps the rule that argv[argc] is null; argc itself does not count this entry.
  pointers.push_back(nullptr);
  return Main(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
