// dravell-scan: the lock-file search without a desktop, for servers and
// scripts. The same run as the window's, printed as tab-separated lines.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
    "Exit status: 0 done; 1 done, but not everything could be done (a file\n"
    "could not be deleted, or a folder could not be read: standard error says\n"
    "which and why); 2 an error ended the search (standard output could not\n"
    "be written, for one) or the command line was wrong.\n";

int UsageError(const char* why) {
  std::fprintf(stderr, "dravell-scan: %s\n%s", why, kUsage);
  return 2;
}

// A closed standard stream must not be taken by the next file opened (rows
// would go into it): give each one /dev/null. Standard output closed is an
// error of its own, as no row could be written.
bool StandardStreamsReady() {
  bool outputOpen = ::fcntl(1, F_GETFD) != -1;
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd) return false;
  return outputOpen;
}

}  // namespace

int main(int argc, char** argv) {
  if (!StandardStreamsReady()) {
    std::fputs("dravell-scan: standard output is closed; nothing was searched\n", stderr);
    return 2;
  }
  // A closed pipe is a write error to report, never a silent end.
  ::signal(SIGPIPE, SIG_IGN);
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
