#include "TempTree.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace dravell::testing {

TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "dravell-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  ::chmod(root_.c_str(), 0777);  // tests that drop privileges work in it too
}

TempTree::~TempTree() {
  // Give back every permission first, so removal never stops half-way.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::end(it); it.increment(ec))
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  fs::remove_all(root_, ec);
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
  struct timespec times[2] = {{utcSeconds, 0}, {utcSeconds, 0}};
  if (::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed");
}

void TempTree::Link(const std::string& target, const std::string& rel) {
  fs::create_directories(fs::path(Path(rel)).parent_path());
  fs::create_symlink(target, Path(rel));
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

uid_t NobodyUid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

namespace {

void DropTo(uid_t uid) {
  if (uid == 0) return;
  if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(120);
  // As if started by that user: its /proc entries are its own to read.
  ::prctl(PR_SET_DUMPABLE, 1);
}

}  // namespace

Holder::Holder(const std::string& path, uid_t asUser) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    DropTo(asUser);
    ::close(ready[0]);
    ::close(release[1]);
    int fd = ::open(path.c_str(), O_RDWR);
    char ok = fd >= 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    while (::read(release[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char ok = 'n';
  bool got = ::read(ready[0], &ok, 1) == 1;
  ::close(ready[0]);
  if (!got || ok != 'y') throw std::runtime_error("holder could not open " + path);
}

Holder::~Holder() {
  ::close(release_);
  int status;
  ::waitpid(pid_, &status, 0);
}

int AsNobody(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    DropTo(NobodyUid());
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

}  // namespace dravell::testing
