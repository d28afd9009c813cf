#pragma once
// Real folders and files for the Windows tests, removed again afterwards,
// and a second process that holds a file open.

#include <windows.h>

#include <string>
#include <vector>

namespace dravell::win32test {

class WinTree {
 public:
  WinTree();
  ~WinTree();
  WinTree(const WinTree&) = delete;
  WinTree& operator=(const WinTree&) = delete;
  const std::string& root() const { return root_; }
  std::string Path(const std::string& rel) const;  // "/" in rel counts as "\"
  std::string File(const std::string& rel, const std::string& content = "");
  std::string CopyOf(const std::string& fixture, const std::string& rel);

 private:
  std::string root_;
};

bool Exists(const std::string& path);
std::string Fixture(const char* name);  // the content of a fixture file

// Another process (this test program, started again) that holds a file
// open with the sharing it is given, until it is destroyed. A protected
// holder then gives its own process object an empty DACL: other processes
// of the same user get ERROR_ACCESS_DENIED from OpenProcess.
class Holder {
 public:
  enum class Process { kOpen, kProtected };
  explicit Holder(const std::string& path, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE,
                  Process process = Process::kOpen);
  ~Holder();
  DWORD Pid() const { return pi_.dwProcessId; }

 private:
  PROCESS_INFORMATION pi_{};
  HANDLE release_ = nullptr;
};

// COMPUTER\user, the account this test runs as, as Windows names it; and
// the image file's name of this test program, which every holder runs.
std::string ThisAccount();
std::string ThisProgram();

// In the test program's entry: when started as a holder, holds and returns
// its exit status; otherwise -1.
int RunHolderIfAsked(int argc, wchar_t** argv);

// The program's arguments as UTF-8, and pointers to them for GoogleTest.
struct Utf8Arguments {
  Utf8Arguments(int argc, wchar_t** argv);
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

}  // namespace dravell::win32test
