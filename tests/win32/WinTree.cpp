/*
 * Gives the Windows tests a temporary folder tree and a second process that keeps a file open.
 * Holder starts this program again with --hold; the child opens the file, answers with one byte on
 * its standard output, then waits until its standard input closes, which the parent's destructor
 * brings about. RunHolderIfAsked must run before a Holder is made, since it also records the
 * program path to start.
 */
#include "tests/win32/WinTree.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/win32/WideText.h"

namespace fs = std::filesystem;

namespace dravell::win32test {
namespace {
std::wstring self;  // this program, for the holder process
}

WinTree::WinTree() {
  std::random_device r;
  root_ = Narrow((fs::temp_directory_path() / ("dravell-test-" + std::to_string(r()))).wstring());
  fs::create_directories(Widen(root_));
}

WinTree::~WinTree() {
  std::error_code ec;
  // DeleteFileW refuses a read-only file, so attributes are reset before the removal. The
  // error_code forms keep filesystem errors from throwing out of a destructor.
  for (auto it = fs::recursive_directory_iterator(WidenPath(root_), ec); it != fs::end(it); it.increment(ec))
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(WidenPath(root_), ec);
}

std::string WinTree::Path(const std::string& rel) const {
  std::string p = rel.empty() ? root_ : root_ + "\\" + rel;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

std::string WinTree::File(const std::string& rel, const std::string& content) {
  std::string p = Path(rel);
  fs::create_directories(fs::path(WidenPath(p)).parent_path());
  // The temporary stream closes at the end of this statement, so the file is no longer open when
  // its path is returned.
  std::ofstream(fs::path(WidenPath(p)), std::ios::binary) << content;
  return p;
}

std::string WinTree::CopyOf(const std::string& fixture, const std::string& rel) {
  return File(rel, Fixture(fixture.c_str()));
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesW(WidenPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Fixture(const char* name) {
  std::ifstream in(std::string(DRAVELL_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("no fixture ") + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Holder::Holder(const std::string& path, DWORD share, Process process) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The child must inherit only readEnd and outWrite. With a copy of writeEnd it would keep its
  // own input open, and closing release_ would not end it.
  HANDLE readEnd, writeEnd, outRead, outWrite;
  ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  ::CreatePipe(&outRead, &outWrite, &inherit, 0);
  ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  std::wstring line = L"\"" + self + L"\" --hold \"" + Widen(path) + L"\" " + std::to_wstring(share);
  if (process == Process::kProtected) line += L" protected";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = readEnd;
  si.hStdOutput = outWrite;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_))
    throw std::runtime_error("could not start the holder");
  ::CloseHandle(readEnd);
  ::CloseHandle(outWrite);
  release_ = writeEnd;
  // The read blocks until the child has tried the file, so a constructed Holder really holds it.
  // If the child dies unanswered, the read fails, because outWrite is already closed here, and ok
  // stays 'n'.
  char ok = 'n';
  DWORD got = 0;
  ::ReadFile(outRead, &ok, 1, &got, nullptr);
  ::CloseHandle(outRead);
  if (ok == 'p') throw std::runtime_error("the holder could not protect its process");
  if (ok != 'y') throw std::runtime_error("the holder could not open " + path);
}

Holder::~Holder() {
  ::CloseHandle(release_);
  // It ends, letting the file go, once its input is closed: a minute is far
  // more than that takes, however busy the machine.
  if (::WaitForSingleObject(pi_.hProcess, 60000) != WAIT_OBJECT_0) {
    // Recorded without throwing, as this is a destructor. Waiting after the termination lets the
    // file go before a WinTree declared earlier removes its folder.
    ADD_FAILURE() << "the holder did not end within a minute";
    ::TerminateProcess(pi_.hProcess, 1);
    ::WaitForSingleObject(pi_.hProcess, INFINITE);
  }
  ::CloseHandle(pi_.hProcess);
  ::CloseHandle(pi_.hThread);
}

namespace {

// An empty DACL that inherits nothing: no access for any other process, the
// same user's included (the owner keeps only reading and writing the DACL).
bool ProtectThisProcess() {
  // The bare header is room enough for a list without entries. A null DACL would instead grant
  // everyone full access.
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return false;
  return ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                           &empty, nullptr) == ERROR_SUCCESS;
}

}  // namespace

std::string ThisAccount() {
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1], user[256];
  DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1, userLength = 256;
  if (!::GetComputerNameW(computer, &computerLength) || !::GetUserNameW(user, &userLength)) return "?";
  return Narrow(computer) + "\\" + Narrow(user);
}

std::string ThisProgram() {
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  return Narrow(path.substr(path.find_last_of(L"\\/") + 1));
}

// --hold PATH SHARE [protected]
int RunHolderIfAsked(int argc, wchar_t** argv) {
  self = argv[0];
  if (argc < 4 || argc > 5 || std::wstring(argv[1]) != L"--hold") return -1;
  bool protect = argc == 5 && std::wstring(argv[4]) == L"protected";
  HANDLE h = ::CreateFileW(WidenPath(Narrow(argv[2])).c_str(), GENERIC_READ | GENERIC_WRITE,
                           std::stoul(argv[3]), nullptr, OPEN_EXISTING, 0, nullptr);
  // A failed open answers 'n' whatever was asked; protection is tried only once the file is held.
  char ok = h == INVALID_HANDLE_VALUE ? 'n' : protect && !ProtectThisProcess() ? 'p' : 'y';
  DWORD n;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &ok, 1, &n, nullptr);
  char c;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
  }
  return 0;
}

Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
  for (int i = 0; i < argc; ++i) texts.push_back(Narrow(argv[i]));
  // Pointers are taken only once texts is complete: growing the vector moves the strings, and a
  // short string's characters can sit inside the string object itself.
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
}

}  // namespace dravell::win32test
