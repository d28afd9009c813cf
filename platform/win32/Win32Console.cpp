#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/Console.h"
#include "platform/win32/WideText.h"

namespace dravell {
namespace {

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool IsConsole(std::FILE* stream) {
  DWORD mode;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

}  // namespace

bool PrepareStandardStreams() {
  bool outputOpen = HandleOf(stdout) != INVALID_HANDLE_VALUE && HandleOf(stdout) != nullptr;
  // Rows are UTF-8 bytes, into a file or a pipe as they are ("\n", not
  // "\r\n"); a console is told the bytes are UTF-8 and that "\r\033[K"
  // erases a line.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (IsConsole(stdout) || IsConsole(stderr)) ::SetConsoleOutputCP(CP_UTF8);
  DWORD mode;
  HANDLE err = HandleOf(stderr);
  if (::GetConsoleMode(err, &mode)) ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return outputOpen;
}

bool IsTerminal(std::FILE* stream) { return IsConsole(stream); }

bool WriteText(std::FILE* stream, std::string_view text) {
  if (!IsConsole(stream))
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
  std::fflush(stream);
  std::wstring wide = Widen(text);
  DWORD written = 0;
  return ::WriteConsoleW(HandleOf(stream), wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0 &&
         written == wide.size();
}

int TerminalWidth(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 80;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace dravell
