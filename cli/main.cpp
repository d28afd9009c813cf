// dravell-scan: the lock-file search without a desktop, for servers and
// scripts. The same run as the window's, printed as tab-separated lines.

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/ConsoleWindow.h"
#include "i18n/Translate.h"
#include "search/DateCell.h"

namespace {

const char kUsage[] =
    "Usage: dravell-scan [--delete] FOLDER\n"
    "Searches FOLDER and all its subfolders for Paradox lock files\n"
    "(pdoxusrs.net, pdoxusrs.lck, paradox.lck) and prints one line for each:\n"
    "path, date, size, network path, deleted, separated by tabs.\n"
    "  --delete  delete every file found (a file in use is kept)\n"
    "  --help    print this help\n"
    "Exit status: 0 done, 1 done but a file could not be deleted, 2 error.\n";

int UsageError(const char* why) {
  std::fprintf(stderr, "dravell-scan: %s\n%s", why, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool deleteFiles = false;
  const char* folder = nullptr;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsDone && std::strcmp(arg, "--") == 0) {
      optionsDone = true;
    } else if (!optionsDone && std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!optionsDone && std::strcmp(arg, "--delete") == 0) {
      deleteFiles = true;
    } else if (!optionsDone && arg[0] == '-' && arg[1] != '\0') {
      return UsageError((std::string("unknown option ") + arg).c_str());
    } else if (folder) {
      return UsageError("only one FOLDER may be given");
    } else {
      folder = arg;
    }
  }
  if (!folder) return UsageError("no FOLDER given");
  // An empty text would mean the root of the whole file tree: never what a
  // script with an unset variable meant.
  if (!*folder) return UsageError("FOLDER is empty");

  using namespace dravell;
  UseRegionalTimeFormats();
  UseLanguage("fr");
  return RunConsoleSearch(folder, deleteFiles, stdout, stderr);
}
