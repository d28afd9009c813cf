/*
 * Gives tests real folders, files and links under a fresh temporary root, and child processes that
 * act as another user or keep a file in use. Paths longer than one system call accepts are walked
 * with one open folder descriptor at a time, each name opened relative to the last. The children
 * are forks: they leave through _exit or exec, so the test's own cleanup does not run a second
 * time in them. Failed setup mostly throws, while a failed drop of privileges ends the process.
 */
#include "TempTree.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace dravell::testing {

TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "dravell-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in this very buffer, so the root is copied from it
  // only afterwards. It makes the folder with mode 0700, hence the chmod below.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  ::chmod(root_.c_str(), 0777);  // tests that drop privileges work in it too
}

namespace {

// The system's own tools walk any depth and path length.
void RunQuietly(std::vector<const char*> argv) {
  // execvp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], const_cast<char**>(argv.data()));
    ::_exit(127);
  }
  int status;
  ::waitpid(pid, &status, 0);
}

}  // namespace

TempTree::~TempTree() {
  // Give back every permission first, so removal never stops half-way.
  RunQuietly({"chmod", "-R", "u+rwx", "--", root_.c_str()});
  RunQuietly({"rm", "-rf", "--", root_.c_str()});
}

std::string TempTree::Deep(const std::string& rel, int levels, const std::string& name) {
  std::string path = Dir(rel);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  // `fd` is the deepest folder so far. The result of mkdirat is not looked at, because the openat
  // after it decides: a folder already there will do, and a missing one ends the loop with fd at
  // -1. Deep("a", 3, "d") returns root/a/d/d/d, and 0 levels returns root/a.
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ::mkdirat(fd, name.c_str(), 0777);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "/" + name;
  }
  if (fd < 0) throw std::runtime_error("could not make a deep tree");
  ::close(fd);
  return path;
}

void TempTree::FileIn(const std::string& folder, const std::string& name,
                      const std::string& content) {
  // One name at a time: the folder's path may be too long to open.
  std::string_view rest(folder);
  int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  // The folder must be an absolute path, as the scan starts after its first slash. For "/a/bc",
  // start 1 and end 2 give "a"; then start 3 finds no slash, so end is the size, 5, and gives
  // "bc"; start 6 ends the loop.
  for (size_t start = 1; start < rest.size() && fd >= 0;) {
    size_t end = std::min(rest.find('/', start), rest.size());
    int next = ::openat(fd, std::string(rest.substr(start, end - start)).c_str(),
                        O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    start = end + 1;
  }
  int file = fd >= 0 ? ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666) : -1;
  if (fd >= 0) ::close(fd);
  if (file < 0 || ::write(file, content.data(), content.size()) != ssize_t(content.size()))
    throw std::runtime_error("could not write " + name);
  ::close(file);
}

std::string TempTree::Dir(const std::string& rel) const {
  fs::create_directories(Path(rel));
  return Path(rel);
}

std::string TempTree::File(const std::string& rel, const std::string& content) {
  fs::path p = Path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string TempTree::CopyOf(const std::string& source, const std::string& rel) {
  return File(rel, ReadWhole(source));
}

void TempTree::SetLastWrite(const std::string& rel, int64_t utcSeconds) {
  // Access and modification time are set alike, and on a link itself rather than on its target.
  struct timespec times[2] = {{utcSeconds, 0}, {utcSeconds, 0}};
  if (::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed");
}

void TempTree::Link(const std::string& target, const std::string& rel) {
  fs::create_directories(fs::path(Path(rel)).parent_path());
  // The target is stored as written and need not exist; a relative one is resolved from the link's
  // own folder.
  fs::create_symlink(target, Path(rel));
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadAllAndClose(std::FILE* f) {
  std::rewind(f);
  std::string s;
  // `c` is an int so that a byte 0xFF in the stream is not taken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still exists here.
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// An entry of the account database, as the calls safe with threads fill
// it; `found` is null when there is none.
struct Account {
  passwd entry{};
  passwd* found = nullptr;
  // The strings of `entry` point into this buffer, so a name must be copied out before the Account
  // goes away.
  char text[16384];
};

}  // namespace

uid_t NobodyUid() {
  Account a;
  ::getpwnam_r("nobody", &a.entry, a.text, sizeof a.text, &a.found);
  return a.found ? a.found->pw_uid : 65534;
}

std::string UserName(uid_t uid) {
  Account a;
  ::getpwuid_r(uid, &a.entry, a.text, sizeof a.text, &a.found);
  return a.found ? a.found->pw_name : std::to_string(uid);
}

void DropPrivilegesTo(uid_t uid) {
  if (uid == 0) return;
  // The order matters: once setuid has given up root, the groups could no longer be changed. The
  // uid's number serves as the group id too.
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(120);
  // As if started by that user: its /proc entries are its own to read.
  ::prctl(PR_SET_DUMPABLE, 1);
}

bool ExistsDeep(const std::string& path) {
  std::string_view rest(path);
  int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  size_t start = 1;
  // Only names followed by a slash are opened; the last is just looked up, so it may be a file, an
  // unreadable folder or a dangling link. For "/a/b/c", a and b are opened and c is looked up.
  for (size_t end; fd >= 0 && (end = rest.find('/', start)) != std::string_view::npos;
       start = end + 1) {
    int next = ::openat(fd, std::string(rest.substr(start, end - start)).c_str(),
                        O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  struct stat st;
  bool found = fd >= 0 &&
               ::fstatat(fd, std::string(rest.substr(start)).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (fd >= 0) ::close(fd);
  return found;
}

Holder::Holder(const std::string& path, uid_t asUser, bool mapOnly) : user_(asUser) {
  // `ready` carries one byte from the child saying whether it has the file, so the constructor
  // returns only once the file is held. `release` carries no data: its closing is the signal.
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    DropPrivilegesTo(asUser);
    ::close(ready[0]);
    ::close(release[1]);
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd >= 0 && mapOnly) {
      void* map = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
      ::close(fd);
      // After mapping, the closed descriptor's number serves only as the mark of success.
      if (map == MAP_FAILED) fd = -1;
    }
    char ok = fd >= 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    // Blocks until the write end is closed, when read returns 0.
    while (::read(release[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char ok = 'n';
  // The parent's copy of the write end is closed by now, so a child that died before answering
  // gives end of file here instead of a wait without end.
  bool got = ::read(ready[0], &ok, 1) == 1;
  ::close(ready[0]);
  if (!got || ok != 'y') throw std::runtime_error("holder could not open " + path);
}

std::string Holder::Named(bool french) const {
  std::string program = ReadWhole("/proc/self/comm");
  while (!program.empty() && program.back() == '\n') program.pop_back();
  uid_t uid = user_ == 0 ? ::geteuid() : user_;  // 0: as the test runs
  std::string user = UserName(uid);
  std::string pid = std::to_string(pid_);
  return french ? "utilisé par " + program + " (pid " + pid + ", utilisateur " + user + ")"
                : "in use by " + program + " (pid " + pid + ", user " + user + ")";
}

Holder::~Holder() {
  ::close(release_);
  // The pipe must be closed before this wait, since the child exits only on its end of file.
  int status;
  ::waitpid(pid_, &status, 0);
}

int AsNobody(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    DropPrivilegesTo(NobodyUid());
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status keeps only the low 8 bits of what `body` returned. A child killed by signal 9
  // gives 209, and one that could not drop its privileges gives 120.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

}  // namespace dravell::testing
