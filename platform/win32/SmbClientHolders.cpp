#include "platform/win32/SmbClientHolders.h"

// clang-format off
#include <windows.h>
#include <lm.h>
#include <winnetwk.h>
// clang-format on

#include <memory>
#include <optional>
#include <vector>

#include "platform/Utf8.h"
#include "platform/win32/WideText.h"

namespace dravell {
namespace {

// What a list is asked for in: a long one comes in several.
constexpr DWORD kPreferredLength = 16 * 1024;
// No list of opens or sessions is believed past this many of them.
constexpr int kMostPages = 256;

// Where a file lives for its file server.
struct ServerPath {
  std::wstring server;  // \\NAME; empty: this machine
  std::wstring share;   // empty on this machine
  std::wstring rest;    // below the share; on this machine the whole path
};

bool SameText(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// "\\SERVER\SHARE\rest", "\\?\UNC\SERVER\SHARE\rest".
bool SplitUnc(std::wstring path, ServerPath& out) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\", 0) != 0 || path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
    return false;
  size_t server = path.find(L'\\', 2);
  if (server == std::wstring::npos || server == 2) return false;
  size_t share = path.find(L'\\', server + 1);
  if (share == std::wstring::npos || share == server + 1) return false;
  out.server = path.substr(0, server);
  out.share = path.substr(server + 1, share - server - 1);
  out.rest = path.substr(share + 1);
  return true;
}

// A mapped drive's path as \\SERVER\SHARE\rest; none where it has no
// such name (a drive no longer connected among them).
std::optional<std::wstring> UniversalName(const std::wstring& path) {
  std::vector<BYTE> buffer(4096);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD e = ::WNetGetUniversalNameW(path.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
    if (e == ERROR_MORE_DATA && size > buffer.size() && size < (1u << 20)) {
      buffer.resize(size);
      continue;
    }
    if (e != NO_ERROR) return std::nullopt;
    const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data());
    if (!info->lpUniversalName) return std::nullopt;
    const auto* end = reinterpret_cast<const wchar_t*>(buffer.data() + buffer.size());
    size_t length = 0;
    while (info->lpUniversalName + length < end && info->lpUniversalName[length]) ++length;
    if (info->lpUniversalName + length >= end) return std::nullopt;  // not ended within what was given
    return std::wstring(info->lpUniversalName, length);
  }
  return std::nullopt;
}

std::wstring Joined(std::wstring folder, const std::wstring& rest) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder + rest;
}

std::optional<std::string> Shown(const wchar_t* text) {
  if (!text || !*text) return std::nullopt;
  return ShownAsWindowsDoes(Narrow(text));
}

// Each page of a NetXxxEnum list, until its end: `page` makes one call
// and gives its status; `take` sees what it returned. A count is only
// believed with a buffer, and a status other than "more" ends the list.
template <typename Entry, typename Page, typename Take>
NET_API_STATUS ForEachEntry(Page page, Take take) {
  for (int n = 0; n < kMostPages; ++n) {
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    NET_API_STATUS status = page(&buffer, &read, &total);
    std::unique_ptr<BYTE, decltype(&::NetApiBufferFree)> freed(buffer, &::NetApiBufferFree);
    if ((status == NERR_Success || status == ERROR_MORE_DATA) && buffer) {
      const auto* entries = reinterpret_cast<const Entry*>(buffer);
      for (DWORD i = 0; i < read; ++i) take(entries[i]);
    }
    if (status != ERROR_MORE_DATA) return status;
  }
  return ERROR_MORE_DATA;
}

struct Clients {
  NET_API_STATUS error = NERR_Success;
  std::vector<FileHolder> holders;
};

// On the question's own thread: everything it uses is its own.
Clients AskServer(const ServerPath& where) {
  Clients out;
  LPWSTR server = where.server.empty() ? nullptr : const_cast<LPWSTR>(where.server.c_str());
  std::wstring onServer = where.rest;
  if (!where.share.empty()) {
    SHARE_INFO_2* share = nullptr;
    out.error = ::NetShareGetInfo(server, const_cast<LPWSTR>(where.share.c_str()), 2,
                                  reinterpret_cast<LPBYTE*>(&share));
    std::unique_ptr<SHARE_INFO_2, decltype(&::NetApiBufferFree)> freed(share, &::NetApiBufferFree);
    bool known = out.error == NERR_Success && share && share->shi2_path && *share->shi2_path;
    if (known) onServer = Joined(share->shi2_path, where.rest);
    if (!known) {
      if (out.error == NERR_Success) out.error = NERR_NetNameNotFound;
      return out;
    }
  }
  // Who has it open, each once (the server compares names without case).
  std::vector<std::wstring> users;
  DWORD_PTR fileResume = 0;
  out.error = ForEachEntry<FILE_INFO_3>(
      [&](LPBYTE* buffer, DWORD* read, DWORD* total) {
        return ::NetFileEnum(server, onServer.data(), nullptr, 3, buffer, kPreferredLength, read, total,
                             &fileResume);
      },
      [&](const FILE_INFO_3& open) {
        if (!open.fi3_pathname || !SameText(open.fi3_pathname, onServer) || !open.fi3_username) return;
        for (const std::wstring& u : users)
          if (SameText(u, open.fi3_username)) return;
        users.push_back(open.fi3_username);
      });
  if (out.error != NERR_Success) return out;
  // Each session of such a user is one holder, naming its machine; a user
  // the server shows no session of is named alone.
  for (std::wstring& user : users) {
    std::vector<FileHolder> sessions;
    DWORD sessionResume = 0;
    ForEachEntry<SESSION_INFO_10>(
        [&](LPBYTE* buffer, DWORD* read, DWORD* total) {
          return ::NetSessionEnum(server, nullptr, user.data(), 10, buffer, kPreferredLength, read, total,
                                  &sessionResume);
        },
        [&](const SESSION_INFO_10& session) {
          const wchar_t* machine = session.sesi10_cname;
          while (machine && *machine == L'\\') ++machine;
          FileHolder h;
          h.clientUser = Shown(user.c_str());
          h.clientMachine = Shown(machine);
          if (h.clientMachine) sessions.push_back(h);
        });
    if (sessions.empty()) {
      FileHolder alone;
      alone.clientUser = Shown(user.c_str());
      if (alone.clientUser) sessions.push_back(alone);
    }
    out.holders.insert(out.holders.end(), sessions.begin(), sessions.end());
  }
  return out;
}

// This machine, as its clients name it.
std::string ThisMachine() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  return ::GetComputerNameW(name, &length) ? "\\\\" + Narrow(std::wstring(name, length)) : "this machine";
}

void NoteSilence(HolderQuestions& questions, const std::string& service, HolderAnswer& answer) {
  if (std::optional<Untold> silent = questions.Silence(service)) answer.untold.push_back(*silent);
}

}  // namespace

HolderAnswer SmbClientHolders(const std::string& path, HolderQuestions& questions,
                              HolderQuestions::Moment deadline) {
  HolderAnswer answer;
  std::wstring full = FullPath(path);
  if (full.rfind(L"\\\\?\\", 0) == 0 && full.rfind(L"\\\\?\\UNC\\", 0) != 0) full = full.substr(4);
  ServerPath where;
  if (!SplitUnc(full, where)) {
    if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') return answer;
    wchar_t root[] = {full[0], L':', L'\\', 0};
    if (::GetDriveTypeW(root) == DRIVE_REMOTE) {
      // A drive that lost its server may keep this call waiting.
      std::string drive = Narrow(full.substr(0, 2));
      std::optional<std::optional<std::wstring>> unc = questions.Ask<std::optional<std::wstring>>(
          drive, deadline, [full] { return UniversalName(full); });
      NoteSilence(questions, drive, answer);
      if (!unc || !*unc || !SplitUnc(**unc, where)) return answer;
    } else {
      where.rest = full;  // on this machine's own disks: its own server is asked
    }
  }
  std::string service = where.server.empty() ? ThisMachine() : Narrow(where.server);
  std::optional<Clients> clients =
      questions.Ask<Clients>(service, deadline, [where] { return AskServer(where); });
  if (clients && clients->error == ERROR_ACCESS_DENIED) questions.Refused(service);
  if (clients && clients->error == NERR_Success) answer.holders = std::move(clients->holders);
  NoteSilence(questions, service, answer);
  return answer;
}

}  // namespace dravell
