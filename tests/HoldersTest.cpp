// Who holds a file: the processes /proc shows, and the clients Samba's
// report names for its file server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>

#include "TempTree.h"
#include "i18n/Translate.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/SambaClients.h"
#include "search/KeptReason.h"

namespace dravell {
namespace {

using testing::Holder;
using testing::NobodyUid;
using testing::UserName;
using testing::TempTree;

std::string OwnProgramName() {
  std::string comm = testing::ReadWhole("/proc/self/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

std::vector<FileHolder> Named(FileSystem& fs, const std::string& path) {
  HolderQuestions questions;
  return fs.WhoHolds(path, questions).holders;
}

FileHolder Process(int64_t pid, const char* program, const char* user) {
  FileHolder h;
  h.pid = pid;
  h.program = program;
  h.user = user;
  return h;
}

struct HeldAs {
  const char* what;
  bool mapOnly;
  bool asNobody;
};

// A holder is named with its pid, program and user, whether it keeps the
// file open or only mapped, whoever it runs as.
TEST(WhoHolds, NamesEachProcessThatHasTheFileOpenOrMapped) {
  for (HeldAs c : {HeldAs{"open", false, false}, HeldAs{"mapped", true, false},
                   HeldAs{"open by nobody", false, true}}) {
    if (c.asNobody && geteuid() != 0) continue;
    TempTree t;
    std::string path = t.File("PDOXUSRS.LCK", "held");
    ::chmod(path.c_str(), 0666);
    PosixFileSystem fs;
    Holder holder(path, c.asNobody ? NobodyUid() : 0, c.mapOnly);
    std::vector<FileHolder> named = Named(fs, path);
    ASSERT_EQ(named.size(), 1u) << c.what;
    EXPECT_EQ(named[0].pid, holder.pid()) << c.what;
    EXPECT_EQ(named[0].program, OwnProgramName()) << c.what;  // a fork keeps its name
    EXPECT_EQ(named[0].user, c.asNobody ? "nobody" : UserName(geteuid())) << c.what;
    EXPECT_FALSE(named[0].OverSmb()) << c.what;
  }
}

TEST(WhoHolds, NamesEveryHolderOnceAndNoneWhenFree) {
  TempTree t;
  std::string path = t.File("PARADOX.LCK", "x");
  PosixFileSystem fs;
  EXPECT_TRUE(Named(fs, path).empty());
  {
    Holder first(path), second(path, 0, true);
    std::vector<FileHolder> named = Named(fs, path);
    ASSERT_EQ(named.size(), 2u);
    std::vector<int64_t> pids = {named[0].pid.value_or(0), named[1].pid.value_or(0)};
    std::sort(pids.begin(), pids.end());
    std::vector<int64_t> expected = {first.pid(), second.pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected);
  }
  EXPECT_TRUE(Named(fs, path).empty());
}

// A user who may not look into another's processes is told of its own:
// what /proc does not show it only means fewer names.
TEST(WhoHolds, ProcessesThisUserCannotSeeIntoAreLeftOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  ::chmod(path.c_str(), 0666);
  Holder byRoot(path), byNobody(path, NobodyUid());
  pid_t visible = byNobody.pid();
  int status = testing::AsNobody([&] {
    PosixFileSystem fs;
    std::vector<FileHolder> named = Named(fs, path);
    return named.size() == 1 && named[0].pid == visible && named[0].user == "nobody" ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// Asked of a link, it says nothing of the link's target.
TEST(WhoHolds, NeverFollowsALink) {
  TempTree t;
  std::string target = t.File("elsewhere/target", "x");
  t.Link(target, "PARADOX.LCK");
  Holder holder(target);
  PosixFileSystem fs;
  EXPECT_TRUE(Named(fs, t.Path("PARADOX.LCK")).empty());
  EXPECT_EQ(Named(fs, target).size(), 1u);
}

// The run records holders only for a file kept because it is in use.
TEST(WhoHolds, RecordedForAFileInUseOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "holds a read-only file open for writing: needs root";
  TempTree t;
  std::string held = t.File("held/PARADOX.LCK", "x");
  std::string locked = t.File("ro/PARADOX.LCK", "x");
  ::chmod(locked.c_str(), 0444);
  Holder holder(held), other(locked);
  PosixFileSystem fs;
  FoundFile inUse, protectedFile;
  inUse.path = held;
  protectedFile.path = locked;
  HolderQuestions questions;
  RecordRefusal(inUse, fs.RemoveFile(held), fs, questions);
  RecordRefusal(protectedFile, fs.RemoveFile(locked), fs, questions);
  ASSERT_EQ(inUse.holders.size(), 1u);
  EXPECT_EQ(WhyKeptText(inUse), "in use by " + OwnProgramName() + " (pid " +
                                    std::to_string(holder.pid()) + ", user root)");
  EXPECT_EQ(ReasonKept(protectedFile.keptBecause), KeptReason::WriteProtected);
  EXPECT_TRUE(protectedFile.holders.empty());
  EXPECT_EQ(WhyKeptText(protectedFile), "write-protected");
}

// A program's name is the holder's own: braces in it are not filled in.
TEST(WhoHolds, TextsTakeNamesAsTheyAre) {
  FileHolder local = Process(12, "{user}", "alice");
  FileHolder client = Process(34, "smbd", "root");
  client.clientUser = "bob";
  client.clientMachine = "PC-7 (10.0.0.7)";
  EXPECT_EQ(HolderText(local, false), "in use by {user} (pid 12, user alice)");
  EXPECT_EQ(HolderText(client, false), "in use over SMB by bob from PC-7 (10.0.0.7)");
  FoundFile both;
  both.outcome = FoundFile::Outcome::Kept;
  both.holders = {local, client};
  EXPECT_EQ(WhyKeptText(both),
            "in use by {user} (pid 12, user alice); in use over SMB by bob from PC-7 (10.0.0.7)");
}

// Each set of fields a holder may have has its own sentence, in English
// and in French: a field the system did not tell never shows, not even
// as an empty pair of brackets.
TEST(WhoHolds, EachSetOfFieldsHasItsSentence) {
  auto holder = [](std::optional<int64_t> pid, std::optional<std::string> program, std::optional<std::string> user,
                   std::optional<std::string> clientUser = {}, std::optional<std::string> clientMachine = {}) {
    FileHolder h;
    h.pid = pid;
    h.program = std::move(program);
    h.user = std::move(user);
    h.clientUser = std::move(clientUser);
    h.clientMachine = std::move(clientMachine);
    return h;
  };
  struct Case {
    FileHolder h;
    const char* english;
    const char* french;
  } cases[] = {
      {holder(7, "WORD.EXE", "PC\\marie"), "in use by WORD.EXE (pid 7, user PC\\marie)",
       "utilisé par WORD.EXE (pid 7, utilisateur PC\\marie)"},
      {holder(7, "Word", {}), "in use by Word (pid 7)", "utilisé par Word (pid 7)"},
      {holder(7, {}, "PC\\marie"), "in use by an unnamed process (pid 7, user PC\\marie)",
       "utilisé par un processus sans nom (pid 7, utilisateur PC\\marie)"},
      {holder(7, {}, {}), "in use by an unnamed process (pid 7)", "utilisé par un processus sans nom (pid 7)"},
      {holder(9, "smbd", "root", "compta", "10.0.0.7"), "in use over SMB by compta from 10.0.0.7",
       "utilisé via SMB par compta depuis 10.0.0.7"},
      {holder({}, {}, {}, "compta"), "in use over SMB by compta", "utilisé via SMB par compta"},
      {holder({}, {}, {}, {}, "10.0.0.7"), "in use over SMB from 10.0.0.7", "utilisé via SMB depuis 10.0.0.7"},
  };
  UseLanguage("fr");
  for (const Case& c : cases) {
    EXPECT_EQ(HolderText(c.h, false), c.english);
    EXPECT_EQ(HolderText(c.h, true), c.french);
  }
  // Nothing to name: the reason stands alone.
  FoundFile file;
  file.outcome = FoundFile::Outcome::Kept;
  file.keptBecause = FsErrc::InUse;
  file.holders = {holder({}, {}, {})};
  EXPECT_EQ(WhyKeptText(file), "in use by another process");
  EXPECT_EQ(WhyKeptLines(file), "utilisé par un autre processus");
}

// Where no one could be named and the admin can help it, the window's
// lines say what would, under the reason, naming the service; messages
// say it once a run.
TEST(WhoHolds, WhyNoOneWasNamedComesUnderTheReason) {
  UseLanguage("fr");
  FoundFile file;
  file.outcome = FoundFile::Outcome::Kept;
  file.keptBecause = FsErrc::InUse;
  file.untold = {{Untold::Why::Refused, kRestartManager}, {Untold::Why::Late, "\\\\SRV"}};
  EXPECT_EQ(WhyKeptText(file), "in use by another process");
  EXPECT_EQ(WhyKeptLines(file),
            "utilisé par un autre processus\n"
            "Windows a refusé de nommer les programmes qui tiennent les fichiers gardés ; lancez le programme en "
            "tant qu'administrateur pour les voir nommés\n"
            "\\\\SRV n'a pas dit à temps quels postes tiennent ses fichiers ; il n'est plus interrogé pendant "
            "cette recherche");
  EXPECT_EQ(UntoldText({Untold::Why::Refused, "\\\\SRV"}, false),
            "this account does not administer \\\\SRV, so the clients that hold its files can't be named");
}

// What smbstatus --json of Samba 4.17 answers while one client holds the
// file (device 65024, inode 11027004) through the server process 16.
const char* kReport = R"({"timestamp": "2026-12-17T06:11:19.377776+0000", "version": "4.17.12-Debian",
 "smb_conf": "/tmp/smb.conf",
 "sessions": {"920742613": {"session_id": "920742613", "server_id": {"pid": "16", "task_id": "0",
   "vnn": "4294967295", "unique_id": "6378149842572282176"}, "uid": 0, "gid": 0, "username": "alice",
   "groupname": "root", "remote_machine": "127.0.0.1", "hostname": "ipv4:127.0.0.1:42482",
   "session_dialect": "SMB3_11"},
  "7": {"session_id": "7", "server_id": {"pid": "17"}, "username": "bob",
   "remote_machine": "10.0.0.8", "hostname": "ACCOUNTS-PC"}},
 "tcons": {},
 "open_files": {"/tmp/share/PDOXUSRS.LCK": {"service_path": "/tmp/share", "filename": "PDOXUSRS.LCK",
   "fileid": {"devid": 65024, "inode": 11027004, "extid": 0}, "num_pending_deletes": 0,
   "opens": {"16/3": {"server_id": {"pid": "16", "task_id": "0"}, "uid": 0, "share_file_id": "3"},
             "17/1": {"server_id": {"pid": "17"}, "uid": 0, "share_file_id": "1"}}},
  "/tmp/share/other": {"fileid": {"devid": 65024, "inode": 5}, "opens": {"18/1": {"server_id": {"pid": "18"}}}}}})";

TEST(SambaReport, NamesTheClientsOfTheFileOnly) {
  std::vector<SmbClient> clients = SmbClientsOf(kReport, 65024, 11027004, "PDOXUSRS.LCK");
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].pid, 16);
  EXPECT_EQ(clients[0].user, "alice");
  EXPECT_EQ(clients[0].machine, "127.0.0.1");  // no name: "ipv4:..." is the address again
  EXPECT_EQ(clients[1].user, "bob");
  EXPECT_EQ(clients[1].machine, "ACCOUNTS-PC (10.0.0.8)");
  EXPECT_TRUE(SmbClientsOf(kReport, 65024, 6, "PDOXUSRS.LCK").empty());
  EXPECT_TRUE(SmbClientsOf(kReport, 1, 11027004, "PDOXUSRS.LCK").empty());
}

// Samba writes device and inode numbers cut to a signed 32 bits: a large
// inode (XFS numbers them past 2^32) is matched from its cut form, but
// only with the file's name, since another file may share the cut form.
TEST(SambaReport, ACutInodeNumberMatchesWithTheFilesName) {
  uint64_t inode = (uint64_t{5} << 32) | 0x80000010u;  // cut: -2147483632
  std::string report = R"({"sessions": {"1": {"server_id": {"pid": "16"}, "username": "alice",
    "remote_machine": "10.0.0.9"}}, "open_files": {"/srv/DATA/PDOXUSRS.LCK": {"filename": "PDOXUSRS.LCK",
    "fileid": {"devid": 65024, "inode": -2147483632}, "opens": {"16/1": {"server_id": {"pid": "16"}}}}}})";
  EXPECT_EQ(SmbClientsOf(report, 65024, inode, "PDOXUSRS.LCK").size(), 1u);
  EXPECT_TRUE(SmbClientsOf(report, 65024, inode, "PARADOX.LCK").empty());
  EXPECT_TRUE(SmbClientsOf(report, 65024, inode + 1, "PDOXUSRS.LCK").empty());
}

// Several sessions on one connection: the one whose user opened the file;
// one still logging in is no one yet.
TEST(SambaReport, OfSeveralSessionsOnOneConnectionTheOneThatOpenedIt) {
  std::string report = R"json({"sessions": {
    "1": {"server_id": {"pid": "16"}, "uid": 1001, "username": "alice", "remote_machine": "10.0.0.9"},
    "2": {"server_id": {"pid": "16"}, "uid": 1002, "username": "bob", "remote_machine": "10.0.0.9"},
    "3": {"server_id": {"pid": "16"}, "uid": 0, "username": "(auth in progress)", "remote_machine": "10.0.0.9"}},
   "open_files": {"x": {"filename": "PDOXUSRS.LCK", "fileid": {"devid": 1, "inode": 2},
    "opens": {"16/1": {"server_id": {"pid": "16"}, "uid": 1002}}}}})json";
  std::vector<SmbClient> clients = SmbClientsOf(report, 1, 2, "PDOXUSRS.LCK");
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].user, "bob");
}

TEST(SambaReport, NonsenseNamesNoOne) {
  for (const char* nonsense :
       {"", "not json", "{", "[]", "{}", R"({"open_files": []})", R"({"open_files": {"x": 5}})",
        R"({"open_files": {"x": {"fileid": {"devid": "65024", "inode": "1"},
            "opens": {"a": {"server_id": {"pid": "abc"}}}}}, "sessions": {"s": {"server_id": {"pid": "abc"}}}})",
        R"({"open_files": {"x": {"fileid": {"devid": -1, "inode": 1}, "opens": {}}}})",
        R"({"open_files": {"x": {"fileid": {"devid": 65024, "inode": 1},
            "opens": {"a": {"server_id": {"pid": "16"}}}}}, "sessions": [1, 2]})",
        R"({"open_files": {"x": {"fileid": {"devid": "99999999999999999999", "inode": "1"},
            "opens": {"a": {"server_id": {"pid": "99999999999999999999"}}}}},
            "sessions": {"s": {"server_id": {"pid": "99999999999999999999"}}}})",
        R"({"open_files": {"x": {"fileid": {"devid": 18446744073709551615, "inode": 1},
            "opens": {"a": {"server_id": {"pid": 18446744073709551615}}}}}, "sessions": {}})"})
    EXPECT_TRUE(SmbClientsOf(nonsense, 65024, 1, "PDOXUSRS.LCK").empty()) << nonsense;
  // Nested far deeper than any report.
  std::string deep(100000, '[');
  EXPECT_TRUE(SmbClientsOf(deep, 65024, 1, "PDOXUSRS.LCK").empty());
}

// A stand-in for smbstatus: a script that counts its runs.
struct StandIn {
  TempTree t;
  std::string program, runs;
  explicit StandIn(const std::string& body) {
    runs = t.Path("runs");
    program = t.File("smbstatus", "#!/bin/sh\necho run >> '" + runs + "'\n" + body + "\n");
    ::chmod(program.c_str(), 0755);
  }
  int Runs() const {
    std::ifstream in(runs);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
};

// For a stand-in that answers: a limit that no machine, however busy,
// comes near, so that what it answers decides and not how soon.
SambaClients::Options Answering(const std::string& program) {
  SambaClients::Options options;
  options.program = program;
  options.allowance = std::chrono::seconds(60);
  return options;
}

std::vector<FileHolder> ServedBy16() { return {Process(16, "smbd", "root"), Process(20, "python3", "root")}; }

TEST(SambaClients, TheServerBecomesItsClients) {
  std::string report = kReport;
  StandIn standIn("cat <<'END'\n" + report + "\nEND");
  SambaClients samba(Answering(standIn.program));
  std::vector<FileHolder> holders = ServedBy16();
  samba.Name(65024, 11027004, "PDOXUSRS.LCK", holders);
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].pid, 16);
  EXPECT_EQ(holders[0].program, "smbd");
  EXPECT_EQ(holders[0].clientUser, "alice");
  EXPECT_EQ(holders[0].clientMachine, "127.0.0.1");
  EXPECT_EQ(holders[1].program, "python3");
  EXPECT_FALSE(holders[1].OverSmb());
  // No server among the holders: Samba is not asked.
  std::vector<FileHolder> local = {Process(20, "python3", "root")};
  samba.Name(65024, 11027004, "PDOXUSRS.LCK", local);
  EXPECT_EQ(standIn.Runs(), 1);
}

// Whatever goes wrong with the report, the holders stay as /proc named
// them; one that failed is not asked again for a while.
TEST(SambaClients, AReportThatFailsNamesFewerAndIsNotAskedAgain) {
  struct Case {
    const char* what;
    std::string body;
  };
  for (const Case& c : {Case{"fails", "echo '{}'; exit 1"}, Case{"garbage", "echo 'Error: nope {'"},
                        Case{"killed", "kill -9 $$"}}) {
    StandIn standIn(c.body);
    SambaClients samba(Answering(standIn.program));
    for (int i = 0; i < 3; ++i) {
      std::vector<FileHolder> holders = ServedBy16();
      samba.Name(65024, 11027004, "PDOXUSRS.LCK", holders);
      EXPECT_EQ(holders.size(), 2u) << c.what;
      EXPECT_FALSE(holders[0].OverSmb()) << c.what;
    }
    EXPECT_EQ(standIn.Runs(), 1) << c.what;
  }
  SambaClients missing({"/nonexistent/smbstatus"});
  std::vector<FileHolder> holders = ServedBy16();
  missing.Name(65024, 11027004, "PDOXUSRS.LCK", holders);
  EXPECT_EQ(holders.size(), 2u);
  EXPECT_FALSE(holders[0].OverSmb());
}

// Looked for where only the machine's owner puts programs: never in the
// current folder (it may be the share being cleaned), and as root never
// one that anyone else may change.
TEST(SambaClients, OnlyATrustedSmbstatusIsRun) {
  StandIn good("cat <<'END'\n" + std::string(kReport) + "\nEND");
  std::string folder = good.program.substr(0, good.program.rfind('/'));
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  char* savedCwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  auto named = [](const char* path) {
    ::setenv("PATH", path, 1);  // NOLINT(concurrency-mt-unsafe): tests run one at a time and end their threads
    SambaClients samba(Answering("smbstatus"));
    std::vector<FileHolder> holders = ServedBy16();
    samba.Name(65024, 11027004, "PDOXUSRS.LCK", holders);
    return holders[0].OverSmb();
  };
  EXPECT_FALSE(named(":.:relative")) << "the current folder was searched";
  EXPECT_TRUE(named((folder + ":/usr/bin").c_str()));
  if (::geteuid() == 0) {
    ::chmod(good.program.c_str(), 0777);
    EXPECT_FALSE(named((folder + ":/nonexistent").c_str())) << "a program anyone may change was run as root";
  }
  ::setenv("PATH", savedPath.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): tests run one at a time and end their threads
  (void)::chdir(savedCwd);
  std::free(savedCwd);
}

// A report that never comes is given up at the time limit, not before:
// the program is killed, not left behind, and not asked again. The limit
// is read on a clock of the test's own, which stands still until the
// stand-in has started, then reaches the limit's last moment, then passes it.
TEST(SambaClients, ASlowReportIsGivenUpAndItsProgramEnded) {
  TempTree elsewhere;
  std::string pidFile = elsewhere.Path("pid");
  StandIn slow("echo $$ > '" + pidFile + "'; exec sleep 600");
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto limit = std::chrono::milliseconds(1500);
  enum { NotStarted, AtTheLimit, Past } phase = NotStarted;
  pid_t standIn = 0;
  bool startedInTime = false, aliveAtTheLimit = false;
  auto now = [&]() -> Clock::time_point {
    if (phase == NotStarted) {
      std::string written;
      std::getline(std::ifstream(pidFile), written, '\0');
      startedInTime = !written.empty() && written.back() == '\n';
      bool waitedLongEnough = Clock::now() - start > std::chrono::seconds(60);
      if (!startedInTime && !waitedLongEnough) return start;
      if (startedInTime) standIn = std::stoi(written);
      phase = AtTheLimit;
      return start + limit - std::chrono::milliseconds(1);
    }
    if (phase == AtTheLimit) {
      aliveAtTheLimit = standIn > 0 && ::kill(standIn, 0) == 0;
      phase = Past;
    }
    return start + std::chrono::hours(1);
  };
  SambaClients samba({slow.program, limit, std::chrono::minutes(10), now});
  std::vector<FileHolder> holders = ServedBy16();
  samba.Name(65024, 11027004, "PDOXUSRS.LCK", holders);
  EXPECT_FALSE(holders[0].OverSmb());
  ASSERT_TRUE(startedInTime) << "the stand-in did not start within 60 s";
  EXPECT_TRUE(aliveAtTheLimit) << "the stand-in was ended before the limit";
  EXPECT_NE(::kill(standIn, 0), 0) << "the stand-in is still running";
  samba.Name(65024, 11027004, "PDOXUSRS.LCK", holders);
  EXPECT_EQ(slow.Runs(), 1);
}

}  // namespace
}  // namespace dravell
