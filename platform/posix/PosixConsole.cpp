#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Console.h"

namespace dravell {

bool PrepareStandardStreams() {
  bool outputOpen = ::fcntl(1, F_GETFD) != -1;
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd) return false;
  ::signal(SIGPIPE, SIG_IGN);
  return outputOpen;
}

bool WriteText(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

bool IsTerminal(std::FILE* stream) { return ::isatty(fileno(stream)) != 0; }

int TerminalWidth(std::FILE* stream) {
  struct winsize size {};
  if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  // A terminal that does not tell its size (a serial line, say): what the
  // user says of it.
  const char* columns = std::getenv("COLUMNS");
  char* end = nullptr;
  long n = columns ? std::strtol(columns, &end, 10) : 0;
  return n > 0 && n < 100000 && *end == '\0' ? static_cast<int>(n) : 80;
}

}  // namespace dravell
