#include "platform/win32/Win32FileSystem.h"

// clang-format off
#include <windows.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/win32/RestartManagerHolders.h"
#include "platform/win32/SmbClientHolders.h"
#include "platform/win32/WideText.h"

namespace dravell {
namespace {

constexpr NTSTATUS kSuccess = 0;
constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kOpenOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT | 0x00200000;  // FILE_OPEN_REPARSE_POINT

// The system's own codes, compared as the standard library compares them,
// but explained in English whatever the system's language: the
// explanations go inside the program's English messages, and a sentence
// half in one language and half in another helps nobody.
class EnglishWin32Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }
  std::error_condition default_error_condition(int value) const noexcept override {
    return std::system_category().default_error_condition(value);
  }
  std::string message(int value) const override {
    const LANGID english[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL)};
    for (LANGID language : english) {
      wchar_t* text = nullptr;
      DWORD length = ::FormatMessageW(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
          nullptr, static_cast<DWORD>(value), language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
      if (length == 0) continue;
      std::wstring wide(text, length);
      ::LocalFree(text);
      // Inside a sentence of the program's: no line break, no full stop.
      while (!wide.empty() && std::wcschr(L"\r\n. ", wide.back())) wide.pop_back();
      return Narrow(wide);
    }
    // No English text installed: the code, which any Windows reference explains.
    return "Windows error " + std::to_string(value);
  }
};

std::error_code Win32Error(DWORD e = ::GetLastError()) {
  static const EnglishWin32Category category;
  return {static_cast<int>(e), category};
}

std::error_code FromStatus(NTSTATUS status) {
  if (status == kSharingViolation) return FsErrc::InUse;
  if (status == kNameNotFound || status == kPathNotFound)
    return std::make_error_code(std::errc::no_such_file_or_directory);
  return Win32Error(::RtlNtStatusToDosError(status));
}

// Opens `name` inside the folder `dir`, never following a reparse point.
NTSTATUS OpenRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG options, HANDLE& out) {
  constexpr NTSTATUS kNameInvalid = static_cast<NTSTATUS>(0xC0000033);
  if (name.size() >= 32767) return kNameInvalid;  // more than a counted name holds
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io;
  return ::NtCreateFile(&out, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, FILE_OPEN,
                        options | kOpenOptions, nullptr, 0);
}

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// A folder below one the walk holds: a reparse point there is refused, as
// the POSIX side refuses a link.
std::error_code OpenSubfolderRelative(HANDLE dir, const std::wstring& name, HANDLE& out) {
  NTSTATUS s = OpenRelative(dir, name, kFolderAccess, kShareAll, FILE_DIRECTORY_FILE, out);
  if (s != kSuccess) return FromStatus(s);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(out, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
    return Win32Error(ERROR_CANT_ACCESS_FILE);
  }
  return {};
}

// A share's UNC path, or a drive letter mapped to one.
bool IsNetworkPath(const std::string& path) {
  if (path.size() >= 8 && _strnicmp(path.c_str(), "\\\\?\\UNC\\", 8) == 0) return true;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
    return path.rfind("\\\\?\\", 0) != 0 && path.rfind("\\\\.\\", 0) != 0;
  if (path.size() < 2 || path[1] != ':') return false;
  wchar_t root[] = {static_cast<wchar_t>(path[0]), L':', L'\\', 0};
  return ::GetDriveTypeW(root) == DRIVE_REMOTE;
}

// Nanoseconds since 1970 of a file time's 100 ns ticks since 1601.
int64_t UnixNanoseconds(int64_t ticks) { return (ticks - 116444736000000000LL) * 100; }

int64_t Now() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return UnixNanoseconds(static_cast<int64_t>(static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime));
}

// What tells whether a folder is still the one read: its identity and its
// times, as the file system keeps them.
std::error_code GetStamp(HANDLE h, int64_t readAt, FolderStamp& out) {
  BY_HANDLE_FILE_INFORMATION identity{};
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandle(h, &identity) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times))
    return Win32Error();
  out.known = true;
  out.volume = identity.dwVolumeSerialNumber;
  out.index = static_cast<uint64_t>(identity.nFileIndexHigh) << 32 | identity.nFileIndexLow;
  out.lastWrite = UnixNanoseconds(times.LastWriteTime.QuadPart);
  out.changed = UnixNanoseconds(times.ChangeTime.QuadPart);
  out.attributes = times.FileAttributes;
  out.readAt = readAt;
  return {};
}

std::error_code OpenFolderByPath(const std::string& path, HANDLE& out) {
  HANDLE h = ::CreateFileW(WidenPath(path).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Win32Error();
  out = h;
  return {};
}

// The information of a file opened for it alone, which is closed: the
// cause of a failure is taken before the close.
std::error_code InformationOfClosing(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  std::error_code e = ::GetFileInformationByHandle(h, &info) ? std::error_code() : Win32Error();
  ::CloseHandle(h);
  return e;
}

int64_t UnixSeconds(const FILETIME& ft) {
  int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
  ticks -= 116444736000000000LL;  // 1601 to 1970, in 100 ns
  return ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
}

FILETIME ToFileTime(LARGE_INTEGER li) {
  return {static_cast<DWORD>(li.QuadPart), static_cast<DWORD>(li.QuadPart >> 32)};
}

class Win32ReadableFile : public ReadableFile {
 public:
  explicit Win32ReadableFile(HANDLE h) : h_(h) {}
  ~Win32ReadableFile() override { ::CloseHandle(h_); }
  size_t ReadAt(uint64_t offset, char* buffer, size_t length) override {
    return ReadInParts(offset, buffer, length, size_t{1} << 20, [this](uint64_t at, char* to, size_t want) {
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (::ReadFile(h_, to, static_cast<DWORD>(want), &got, &where)) return static_cast<size_t>(got);
      if (::GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
      // Thrown here, caught in ReadText (errc::io_error) or in SearchRun::Run (the error box).
      throw OsError("read failed: " + Win32Error().message());
    });
  }

 private:
  HANDLE h_;
};

HANDLE H(FolderTree::Handle h) { return reinterpret_cast<HANDLE>(h); }

FolderTree::Handle FromHandle(HANDLE h) { return reinterpret_cast<FolderTree::Handle>(h); }

void CloseNativeFolder(FolderTree::Handle h) { ::CloseHandle(H(h)); }

}  // namespace

// Handles are many here: a budget no walk reaches.
Win32FileSystem::Win32FileSystem() : FolderTree(1 << 16, CloseNativeFolder) {}

std::error_code Win32FileSystem::OpenStartFolder(const std::string& path, Handle& out) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (auto e = OpenFolderByPath(path, h)) return e;  // a start folder may be a link
  out = FromHandle(h);
  return {};
}

std::error_code Win32FileSystem::OpenFolderIn(Handle dir, std::string_view name, Handle& out) {
  HANDLE h;
  if (auto e = OpenSubfolderRelative(H(dir), Widen(name), h)) return e;
  out = FromHandle(h);
  return {};
}

std::error_code Win32FileSystem::DuplicateFolderHandle(Handle h, Handle& out) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), H(h), ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return Win32Error();
  out = FromHandle(copy);
  return {};
}

std::error_code Win32FileSystem::StampOpenFolder(Handle h, FolderStamp& out) {
  return GetStamp(H(h), Now(), out);
}

std::error_code Win32FileSystem::StampFolderIn(Handle dir, std::string_view name, FolderStamp& out) {
  int64_t readAt = Now();
  HANDLE h;
  if (auto e = OpenSubfolderRelative(H(dir), Widen(name), h)) return e;
  std::error_code e = GetStamp(h, readAt, out);
  ::CloseHandle(h);
  return e;
}

bool Win32FileSystem::IsOnAShare(Handle start, const std::string& path) {
  (void)start;
  return IsNetworkPath(path);
}

// A listing made a while ago holds the sizes and times of back then, and
// a file rewritten since leaves the folder's own times as they were.
void Win32FileSystem::Refresh(Folder& folder) { ForgetListedFacts(folder); }

// Lists the open folder through its handle (never its path again): every
// entry with its attributes, size and last write, in the order the file
// system gives them. Every entry's kind is in it: none is left for later.
std::error_code Win32FileSystem::ListFolder(Handle handle, Folder& out, bool typesLater) {
  (void)typesLater;
  static thread_local std::vector<unsigned char> buffer(64 * 1024);
  HANDLE h = H(handle);
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;; kind = FileFullDirectoryInfo) {
    if (!::GetFileInformationByHandleEx(h, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      DWORD e = ::GetLastError();
      // A drive's empty root has not even "." and "..".
      bool empty = e == ERROR_FILE_NOT_FOUND && kind == FileFullDirectoryRestartInfo;
      if (e == ERROR_NO_MORE_FILES || empty) break;
      return Win32Error(e);
    }
    for (size_t at = 0;;) {
      auto* d = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
      std::string name = Narrow({d->FileName, d->FileNameLength / sizeof(wchar_t)});
      FileFacts facts{static_cast<uint64_t>(d->EndOfFile.QuadPart), UnixSeconds(ToFileTime(d->LastWriteTime))};
      bool reparse = (d->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      AddEntry(out, name, d->FileAttributes & 0x3F, reparse, &facts);
      if (d->NextEntryOffset == 0) break;
      at += d->NextEntryOffset;
    }
  }
  return {};
}

std::error_code Win32FileSystem::FileFactsIn(Handle dir, std::string_view name, FileFacts& out) {
  HANDLE h;
  NTSTATUS s = OpenRelative(H(dir), Widen(name), FILE_READ_ATTRIBUTES, kShareAll, 0, h);
  if (s != kSuccess) return FromStatus(s);
  BY_HANDLE_FILE_INFORMATION info;
  if (auto e = InformationOfClosing(h, info)) return e;
  out.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  out.lastWrite = UnixSeconds(info.ftLastWriteTime);
  return {};
}

std::error_code Win32FileSystem::EntryKindIn(Handle dir, std::string_view name, EntryKind& out) {
  HANDLE h = INVALID_HANDLE_VALUE;
  NTSTATUS s = OpenRelative(H(dir), Widen(name), FILE_READ_ATTRIBUTES, kShareAll, 0, h);
  if (s == kNameNotFound) {
    out = EntryKind::Absent;
    return {};
  }
  if (s != kSuccess) return FromStatus(s);
  BY_HANDLE_FILE_INFORMATION info;
  if (auto e = InformationOfClosing(h, info)) return e;
  out = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
  return {};
}

// Nothing here waits out a lease (the server breaks an oplock itself), nor
// lets a folder go: handles are many.
std::error_code Win32FileSystem::OpenFileIn(Handle dir, std::string_view name, bool ahead,
                                            std::unique_ptr<ReadableFile>& out) {
  (void)ahead;
  // Shared for reading, writing and deleting: a lock file a live client
  // holds is still read.
  HANDLE h;
  NTSTATUS s = OpenRelative(H(dir), Widen(name), GENERIC_READ, kShareAll, FILE_NON_DIRECTORY_FILE, h);
  if (s != kSuccess) return FromStatus(s);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      ::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return FsErrc::NotRegularFile;
  }
  out = std::make_unique<Win32ReadableFile>(h);
  return {};
}

// Opened for deletion with no sharing at all, so that the open fails while
// any other process has the file open, whatever sharing it allowed; then
// marked deleted through that handle. A reparse point is deleted itself.
std::error_code Win32FileSystem::RemoveFile(const std::string& path) { return Remove(path, false); }

std::error_code Win32FileSystem::CheckRemovable(const std::string& path) { return Remove(path, true); }

// Opened for deletion with no sharing at all, which fails while any other
// process has it open; marked deleted through that handle, unless only
// checking, when the handle is let go untouched.
std::error_code Win32FileSystem::Remove(const std::string& path, bool checking) {
  DirRef dir(*this);
  std::string name;
  if (auto e = Resolve(path, dir, name)) return e;
  HANDLE h;
  NTSTATUS s = OpenRelative(H(dir.get()), Widen(name), DELETE | FILE_READ_ATTRIBUTES, 0, 0, h);
  if (s != kSuccess) return FromStatus(s);
  BY_HANDLE_FILE_INFORMATION info;
  std::error_code e;
  if (!::GetFileInformationByHandle(h, &info)) {
    e = Win32Error();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    e = std::make_error_code(std::errc::is_a_directory);
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    e = FsErrc::WriteProtected;  // never cleared: a read-only file is kept
  } else if (!checking) {
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone)) e = Win32Error();
  }
  ::CloseHandle(h);
  return e;
}

// The programs of this machine, then the clients of the file's server;
// both within one deadline for the file. On the server itself the
// Restart Manager sees an SMB client's open as the system process's: the
// client named by the server is that same holder.
HolderAnswer Win32FileSystem::WhoHolds(const std::string& path, HolderQuestions& questions) {
  static constexpr int64_t kSystemProcess = 4;
  HolderQuestions::Moment deadline = questions.FileDeadline();
  HolderAnswer answer = RestartManagerHolders(path, questions, deadline);
  HolderAnswer clients = SmbClientHolders(path, questions, deadline);
  if (!clients.holders.empty())
    answer.holders.erase(std::remove_if(answer.holders.begin(), answer.holders.end(),
                                        [](const FileHolder& h) { return h.pid == kSystemProcess; }),
                         answer.holders.end());
  answer.holders.insert(answer.holders.end(), clients.holders.begin(), clients.holders.end());
  answer.untold.insert(answer.untold.end(), clients.untold.begin(), clients.untold.end());
  return answer;
}

bool RunningUnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

FileSystem& SystemFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace dravell
