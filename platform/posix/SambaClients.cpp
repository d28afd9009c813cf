#include "platform/posix/SambaClients.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>

#include "platform/Utf8.h"

extern char** environ;

namespace dravell {
namespace {

using Clock = std::chrono::steady_clock;
using Now = std::function<Clock::time_point()>;
using nlohmann::json;

constexpr size_t kLongestReport = 64u << 20;
// The longest wait for output between two looks at the clock.
constexpr int kLookAtTheClockMs = 100;

const json* Member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string Text(const json& object, const char* key) {
  const json* v = Member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Samba writes its numbers sometimes as numbers, sometimes as strings,
// and some of them as signed 32-bit numbers whatever their size.
bool Number(const json* v, int64_t& out) {
  if (!v) return false;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = v->get<int64_t>();
    return true;
  }
  if (!v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = static_cast<int64_t>(std::strtoull(s.c_str(), nullptr, 10));  // at most 19 digits: fits
  return true;
}

bool ServerPid(const json& entry, int64_t& pid) {
  const json* id = Member(entry, "server_id");
  return id && Number(Member(*id, "pid"), pid) && pid > 0;
}

// The same number, or the one Samba writes for it when it cuts it to a
// signed 32 bits (large inode numbers): then only with the file's name too.
enum class Match { No, Exact, Cut };
Match Compare(int64_t reported, uint64_t actual) {
  if (static_cast<uint64_t>(reported) == actual) return Match::Exact;
  if (reported == static_cast<int32_t>(static_cast<uint32_t>(actual))) return Match::Cut;
  return Match::No;
}

bool IsFile(const json& open_file, uint64_t device, uint64_t inode, const std::string& name) {
  const json* id = Member(open_file, "fileid");
  int64_t dev, ino;
  if (!id || !Number(Member(*id, "devid"), dev) || !Number(Member(*id, "inode"), ino)) return false;
  Match d = Compare(dev, device), i = Compare(ino, inode);
  if (d == Match::No || i == Match::No) return false;
  return (d == Match::Exact && i == Match::Exact) || Text(open_file, "filename") == name;
}

// The address, with the client's name first when the report has one
// ("hostname" is the name the client gave, or "ipv4:ADDRESS:PORT").
std::string Machine(const json& session) {
  std::string address = ControlsAsQuestionMarks(Text(session, "remote_machine"));
  std::string name = ControlsAsQuestionMarks(Text(session, "hostname"));
  bool named = !name.empty() && name.rfind("ipv4:", 0) != 0 && name.rfind("ipv6:", 0) != 0 &&
               name != address;
  if (!named) return address;
  return address.empty() ? name : name + " (" + address + ")";
}

// In a process group of its own: a wrapper script's children go with it.
void Kill(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The program's path: as given when it names one, else the first on PATH
// in an absolute folder (never the current folder: it may well be the
// share being cleaned). Run by root, only a program that root owns and no
// one else may change.
bool FindProgram(const std::string& program, std::string& path) {
  auto acceptable = [](const std::string& candidate) {
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0)
      return false;
    return ::geteuid() != 0 || (st.st_uid == 0 && (st.st_mode & 022) == 0);
  };
  if (program.find('/') != std::string::npos) {
    path = program;
    return acceptable(path);
  }
  const char* list = std::getenv("PATH");
  std::string folders = list ? list : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    path = folder;
    path += '/';
    path += program;
    if (acceptable(path)) return true;
  }
  return false;
}

bool Spawn(const std::string& path, int output, pid_t& child) {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&files) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&files);
    return false;
  }
  // What this program ignores (a broken pipe, a lease's signal) the
  // report's program must not.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGIO);
  sigemptyset(&none);
  bool ready = posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&files, output, 1) == 0 &&
               posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&files, 3) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
               posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETPGROUP) == 0;
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--json"), nullptr};
  bool spawned = ready && ::posix_spawn(&child, path.c_str(), &files, &attributes, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

// Reads until the end, or until `now` says `end` has come; false when it
// did not end.
bool ReadAll(int fd, Clock::time_point end, const Now& now, std::string& text) {
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kLookAtTheClockMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the clock decides
    if (ready < 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (text.size() + static_cast<size_t>(n) > kLongestReport) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Runs the program with its output into `text`, for at most `limit`.
bool RunForOutput(const std::string& program, Clock::duration limit, const Now& now, std::string& text) {
  std::string path;
  if (!FindProgram(program, path)) return false;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  pid_t child;
  bool spawned = Spawn(path, out[1], child);
  ::close(out[1]);
  if (!spawned) {
    ::close(out[0]);
    return false;
  }
  Clock::time_point end = now() + limit;
  text.clear();
  bool complete = false;
  try {
    complete = ReadAll(out[0], end, now, text);
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  ::close(out[0]);
  if (!complete) {
    Kill(child);
    return false;
  }
  // The output has ended; the program gets what is left of the limit to
  // end too.
  for (;;) {
    int status;
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;  // reaped elsewhere: SIGCHLD ignored
    if (now() >= end) {
      Kill(child);
      return false;
    }
    ::usleep(2000);
  }
}

// The clients of one file in a parsed report.
std::vector<SmbClient> ClientsIn(const json& all, uint64_t device, uint64_t inode, const std::string& name) {
  std::vector<SmbClient> clients;
  const json* files = Member(all, "open_files");
  const json* sessions = Member(all, "sessions");
  if (!files || !files->is_object() || !sessions || !sessions->is_object()) return clients;
  auto add = [&](const SmbClient& c) {
    for (const SmbClient& k : clients)
      if (k.pid == c.pid && k.user == c.user && k.machine == c.machine) return;
    clients.push_back(c);
  };
  for (const json& file : *files) {
    if (!IsFile(file, device, inode, name)) continue;
    const json* opens = Member(file, "opens");
    if (!opens || !opens->is_object()) continue;
    for (const json& open : *opens) {
      int64_t pid, uid = -1;
      if (!ServerPid(open, pid)) continue;
      Number(Member(open, "uid"), uid);
      // One connection may carry several sessions: the one of the user who
      // opened the file, when that tells them apart.
      std::vector<const json*> served;
      for (const json& session : *sessions) {
        int64_t server;
        if (!ServerPid(session, server) || server != pid) continue;
        if (Text(session, "username") == "(auth in progress)") continue;
        served.push_back(&session);
      }
      std::vector<const json*> same;
      for (const json* session : served) {
        int64_t sessionUid = -1;
        if (Number(Member(*session, "uid"), sessionUid) && sessionUid == uid) same.push_back(session);
      }
      for (const json* session : same.empty() ? served : same)
        add({pid, ControlsAsQuestionMarks(Text(*session, "username")), Machine(*session)});
    }
  }
  return clients;
}

}  // namespace

struct SambaClients::Parsed {
  json report;
};

SambaClients::SambaClients(Options options) : options_(std::move(options)) {}
SambaClients::~SambaClients() = default;

std::vector<SmbClient> SmbClientsOf(const std::string& report, uint64_t device, uint64_t inode,
                                    const std::string& name) {
  return ClientsIn(json::parse(report, nullptr, false), device, inode, name);
}

bool IsSambaServer(const std::string& program) {
  return program == "smbd" || program.rfind("smbd[", 0) == 0;
}

// Parsed once, and kept for a second for the next files kept.
const SambaClients::Parsed* SambaClients::Report() {
  Clock::time_point now = options_.now();
  if (report_ && now - reportTime_ < std::chrono::seconds(1)) return report_.get();
  report_.reset();
  if (now < quietUntil_) return nullptr;
  if (now - windowStart_ >= options_.window) {
    windowStart_ = now;
    spent_ = {};
  }
  Clock::duration left = options_.allowance - spent_;
  if (left <= Clock::duration::zero()) return nullptr;
  std::string text;
  bool answered = RunForOutput(options_.program, left, options_.now, text);
  spent_ += options_.now() - now;
  json parsed = answered ? json::parse(text, nullptr, false) : json();
  if (!answered || parsed.is_discarded()) {
    quietUntil_ = options_.now() + options_.window;  // not worth asking again for a while
    return nullptr;
  }
  report_ = std::make_unique<Parsed>(Parsed{std::move(parsed)});
  reportTime_ = options_.now();
  return report_.get();
}

void SambaClients::Name(uint64_t device, uint64_t inode, const std::string& name,
                        std::vector<FileHolder>& holders) {
  auto isServer = [](const FileHolder& h) { return h.pid && h.program && IsSambaServer(*h.program); };
  bool served = false;
  for (const FileHolder& h : holders) served |= isServer(h);
  const Parsed* report = served ? Report() : nullptr;
  if (!report) return;
  std::vector<SmbClient> clients = ClientsIn(report->report, device, inode, name);
  auto given = [](const std::string& text) { return text.empty() ? std::nullopt : std::optional<std::string>(text); };
  std::vector<FileHolder> named;
  for (const FileHolder& h : holders) {
    bool any = false;
    if (isServer(h)) {
      for (const SmbClient& c : clients) {
        if (c.pid != *h.pid || (c.user.empty() && c.machine.empty())) continue;
        FileHolder client = h;
        client.clientUser = given(c.user);
        client.clientMachine = given(c.machine);
        named.push_back(client);
        any = true;
      }
    }
    if (!any) named.push_back(h);
  }
  holders = std::move(named);
}

}  // namespace dravell
