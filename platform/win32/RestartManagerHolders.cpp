#include "platform/win32/RestartManagerHolders.h"

// clang-format off
#include <windows.h>
#include <restartmanager.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Utf8.h"
#include "platform/win32/WideText.h"

namespace dravell {
namespace {

// Room for this many holders at first: one call where few hold the file.
constexpr UINT kFirstRoom = 8;
// A list longer than this is not believed.
constexpr UINT kMostHolders = 4096;
// The list may grow between two calls; it is asked for this often at most.
constexpr int kListings = 4;

struct Listing {
  DWORD error = ERROR_SUCCESS;
  std::vector<RM_PROCESS_INFO> processes;
};

// RmGetList's protocol: asked with room for a few, told ERROR_MORE_DATA
// and how many are needed, asked again with that much room. Only what the
// call said it filled is taken, and an entry it left as it was names no
// process (pid 0): a count it did not set is never trusted.
Listing ListHolders(const std::wstring& path) {
  Listing out;
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if ((out.error = ::RmStartSession(&session, 0, key)) != ERROR_SUCCESS) return out;
  struct Ended {
    DWORD session;
    ~Ended() { ::RmEndSession(session); }
  } ended{session};
  LPCWSTR files[] = {path.c_str()};
  out.error = ::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr);
  UINT room = kFirstRoom;
  for (int listing = 0; out.error == ERROR_SUCCESS && listing < kListings; ++listing) {
    std::vector<RM_PROCESS_INFO> list(room);
    UINT needed = 0, filled = room;
    DWORD rebootReasons = 0;
    out.error = ::RmGetList(session, &needed, &filled, list.data(), &rebootReasons);
    if (out.error == ERROR_MORE_DATA) {
      room = std::min(std::max(needed, room + 1), kMostHolders);
      out.error = listing + 1 < kListings ? ERROR_SUCCESS : ERROR_MORE_DATA;
      continue;
    }
    if (out.error == ERROR_SUCCESS) {
      list.resize(std::min({filled, needed, room}));
      out.processes = std::move(list);
    }
    break;
  }
  return out;
}

std::optional<std::string> Shown(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  return ShownAsWindowsDoes(Narrow(text));
}

// DOMAIN\user of the process's token, where this user may read it.
std::optional<std::string> AccountOf(HANDLE process) {
  HANDLE token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  bool got = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  if (!got) return std::nullopt;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  DWORD nameLength = 0, domainLength = 0;
  SID_NAME_USE use;
  ::LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || nameLength == 0) return std::nullopt;
  std::wstring name(nameLength, L'\0'), domain(domainLength, L'\0');
  if (!::LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use))
    return std::nullopt;
  name.resize(nameLength);
  domain.resize(domainLength);
  return Shown(domain.empty() ? name : domain + L"\\" + name);
}

// The image file's name, as Task Manager shows a process.
std::optional<std::string> ImageNameOf(HANDLE process) {
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  if (!::QueryFullProcessImageNameW(process, 0, image.data(), &size)) return std::nullopt;
  image.resize(size);
  return Shown(image.substr(image.find_last_of(L"\\/") + 1));
}

// The holder the entry names, when it still holds the file: none when its
// pid no longer names the process the Restart Manager saw (it has ended,
// or the pid was given to another, which started at another time). One
// this user may not open keeps the name the Restart Manager gave it, and
// no account: that is never guessed.
std::optional<FileHolder> Describe(const RM_PROCESS_INFO& entry) {
  DWORD pid = entry.Process.dwProcessId;
  if (pid == 0) return std::nullopt;
  FileHolder holder;
  holder.pid = pid;
  std::wstring appName(entry.strAppName, ::wcsnlen(entry.strAppName, CCH_RM_MAX_APP_NAME + 1));
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) {
    if (::GetLastError() != ERROR_ACCESS_DENIED) return std::nullopt;
    holder.program = Shown(appName);
    return holder;
  }
  std::unique_ptr<void, decltype(&::CloseHandle)> closed(process, &::CloseHandle);
  FILETIME created, exited, kernel, user;
  DWORD exitCode = 0;
  bool same = ::GetProcessTimes(process, &created, &exited, &kernel, &user) &&
              ::CompareFileTime(&created, &entry.Process.ProcessStartTime) == 0 &&
              ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  if (same) {
    holder.program = ImageNameOf(process);
    if (!holder.program) holder.program = Shown(appName);
    holder.user = AccountOf(process);
  }
  if (!same) return std::nullopt;
  return holder;
}

struct Answer {
  DWORD error = ERROR_SUCCESS;
  std::vector<FileHolder> holders;
};

// On the question's own thread: everything it uses is its own.
Answer Ask(const std::wstring& path) {
  Answer answer;
  Listing listing = ListHolders(path);
  answer.error = listing.error;
  for (const RM_PROCESS_INFO& entry : listing.processes)
    if (std::optional<FileHolder> holder = Describe(entry)) answer.holders.push_back(*holder);
  return answer;
}

}  // namespace

HolderAnswer RestartManagerHolders(const std::string& path, HolderQuestions& questions,
                                   HolderQuestions::Moment deadline) {
  std::wstring full = FullPath(path);
  std::optional<Answer> asked = questions.Ask<Answer>(kRestartManager, deadline, [full] { return Ask(full); });
  HolderAnswer answer;
  if (asked && (asked->error == ERROR_ACCESS_DENIED || asked->error == ERROR_PRIVILEGE_NOT_HELD))
    questions.Refused(kRestartManager);
  if (asked && asked->error == ERROR_SUCCESS) answer.holders = std::move(asked->holders);
  if (std::optional<Untold> silent = questions.Silence(kRestartManager)) answer.untold.push_back(*silent);
  return answer;
}

}  // namespace dravell
