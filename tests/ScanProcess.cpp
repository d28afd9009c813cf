#include "ScanProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dravell::testing {
namespace {

void PrepareChild(const ScanSetup& setup, const std::string& out, const std::string& err) {
  const std::string& target = setup.stdoutPath.empty() ? out : setup.stdoutPath;
  dup2(setup.stdoutFd >= 0 ? setup.stdoutFd : open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
  dup2(setup.stderrFd >= 0 ? setup.stderrFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
  // Closed last, so that nothing opened above takes their place.
  if (setup.closeStdout) close(1);
  if (setup.closeStderr) close(2);
  // An ignored signal stays ignored across execve, so a write to a broken pipe fails with EPIPE
  // instead of killing the scanner.
  if (setup.ignoreSigpipe) signal(SIGPIPE, SIG_IGN);
  if (setup.openFileLimit > 0) {
    struct rlimit limit = {rlim_t(setup.openFileLimit), rlim_t(setup.openFileLimit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(121);
  }
  if (setup.stackLimit > 0) {
    struct rlimit limit = {rlim_t(setup.stackLimit), rlim_t(setup.stackLimit)};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(121);
  }
  DropPrivilegesTo(setup.asUser);
  for (int fd = 3; fd < 1024; ++fd) close(fd);  // nothing of the test leaks into it
}

}  // namespace

ScanResult RunScan(const TempTree& t, std::vector<std::string> args, const ScanSetup& setup) {
  std::string out = t.Path(".out"), err = t.Path(".err");
  pid_t pid = fork();
  if (pid == 0) {
    PrepareChild(setup, out, err);
    std::vector<char*> argv{const_cast<char*>(DRAVELL_SCAN_EXE)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = setup.env;
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(DRAVELL_SCAN_EXE, argv.data(), envp.data());
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0);
  ScanResult r;
  if (setup.stdoutPath.empty() && setup.stdoutFd < 0 && !setup.closeStdout) r.out = ReadWhole(out);
  if (!setup.closeStderr && setup.stderrFd < 0) r.err = ReadWhole(err);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

// Text after the last newline is left out: "a\nb" gives only "a".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Empty fields are kept: "a\t\tb" gives three, and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    f.push_back(line.substr(start, tab - start));
  f.push_back(line.substr(start));
  return f;
}

}  // namespace dravell::testing
