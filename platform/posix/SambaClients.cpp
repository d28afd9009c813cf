#include "platform/posix/SambaClients.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

extern char** environ;

namespace dravell {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr size_t kLongestReport = 64u << 20;

const json* Member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string Text(const json& object, const char* key) {
  const json* v = Member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Samba writes its numbers sometimes as numbers, sometimes as strings.
bool Number(const json* v, uint64_t& out) {
  if (!v) return false;
  if (v->is_number_unsigned()) {
    out = v->get<uint64_t>();
    return true;
  }
  if (!v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoull(s);
  return true;
}

bool ServerPid(const json& entry, int64_t& pid) {
  const json* id = Member(entry, "server_id");
  uint64_t n;
  if (!id || !Number(Member(*id, "pid"), n) || n == 0 || n > INT64_MAX) return false;
  pid = static_cast<int64_t>(n);
  return true;
}

bool IsFile(const json& open_file, uint64_t device, uint64_t inode) {
  const json* id = Member(open_file, "fileid");
  uint64_t dev, ino;
  return id && Number(Member(*id, "devid"), dev) && Number(Member(*id, "inode"), ino) &&
         dev == device && ino == inode;
}

// The address, with the client's name first when the report has one
// ("hostname" is the name the client gave, or "ipv4:ADDRESS:PORT").
std::string Machine(const json& session) {
  std::string address = Text(session, "remote_machine");
  std::string name = Text(session, "hostname");
  bool named = !name.empty() && name.rfind("ipv4:", 0) != 0 && name.rfind("ipv6:", 0) != 0 &&
               name != address;
  if (!named) return address;
  return address.empty() ? name : name + " (" + address + ")";
}

void Kill(pid_t child) {
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs the program with its output into `text`, for at most `limit`.
bool RunForOutput(const std::string& program, Clock::duration limit, std::string& text) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // What this program ignores (a broken pipe, a lease's signal) the
  // report's program must not.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGIO);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--json"), nullptr};
  pid_t child;
  int spawned = ::posix_spawnp(&child, program.c_str(), &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return false;
  }
  Clock::time_point end = Clock::now() + limit;
  text.clear();
  char buffer[65536];
  bool complete = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    if (text.size() + n > kLongestReport) break;
    text.append(buffer, n);
  }
  ::close(out[0]);
  if (!complete) {
    Kill(child);
    return false;
  }
  // The output has ended; the program gets what is left of the limit to
  // end too.
  int status;
  for (;;) {
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= end) {
      Kill(child);
      return false;
    }
    ::usleep(2000);
  }
}

}  // namespace

std::vector<SmbClient> SmbClientsOf(const std::string& report, uint64_t device, uint64_t inode) {
  std::vector<SmbClient> clients;
  json all = json::parse(report, nullptr, false);
  const json* files = Member(all, "open_files");
  const json* sessions = Member(all, "sessions");
  if (!files || !files->is_object()) return clients;
  for (const json& file : *files) {
    if (!IsFile(file, device, inode)) continue;
    const json* opens = Member(file, "opens");
    if (!opens || !opens->is_object()) continue;
    for (const json& open : *opens) {
      int64_t pid;
      if (!ServerPid(open, pid)) continue;
      if (sessions && sessions->is_object()) {
        for (const json& session : *sessions) {
          int64_t server;
          if (!ServerPid(session, server) || server != pid) continue;
          SmbClient c{pid, Text(session, "username"), Machine(session)};
          bool known = false;
          for (const SmbClient& k : clients)
            known |= k.pid == c.pid && k.user == c.user && k.machine == c.machine;
          if (!known) clients.push_back(c);
        }
      }
    }
  }
  return clients;
}

bool IsSambaServer(const std::string& program) {
  return program == "smbd" || program.rfind("smbd[", 0) == 0;
}

bool SambaClients::Report(std::string& text) {
  Clock::time_point now = Clock::now();
  if (!report_.empty() && now - reportTime_ < std::chrono::seconds(1)) {
    text = report_;
    return true;
  }
  if (now - windowStart_ >= options_.window) {
    windowStart_ = now;
    spent_ = {};
  }
  Clock::duration left = options_.allowance - spent_;
  if (left <= Clock::duration::zero()) return false;
  bool answered = RunForOutput(options_.program, left, text);
  spent_ += Clock::now() - now;
  if (!answered || !json::accept(text)) {
    spent_ = options_.allowance;  // not worth asking again for a while
    report_.clear();
    return false;
  }
  report_ = text;
  reportTime_ = Clock::now();
  return true;
}

void SambaClients::Name(uint64_t device, uint64_t inode, std::vector<FileHolder>& holders) {
  bool served = false;
  for (const FileHolder& h : holders) served |= IsSambaServer(h.program);
  std::string report;
  if (!served || !Report(report)) return;
  std::vector<SmbClient> clients = SmbClientsOf(report, device, inode);
  std::vector<FileHolder> named;
  for (const FileHolder& h : holders) {
    bool any = false;
    if (IsSambaServer(h.program)) {
      for (const SmbClient& c : clients) {
        if (c.pid != h.pid) continue;
        FileHolder client = h;
        client.clientUser = c.user;
        client.clientMachine = c.machine;
        named.push_back(client);
        any = true;
      }
    }
    if (!any) named.push_back(h);
  }
  holders = std::move(named);
}

}  // namespace dravell
