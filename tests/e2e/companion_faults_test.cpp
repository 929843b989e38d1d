// The companion commands under faults a test can make: outputs that are inputs (by name, by
// link, by standard input), symbolic and hard links as outputs, FIFOs, standard output full
// or a pipe nobody reads, standard input a directory or endless, limits on open files and on
// memory in the child, names at the file system's limit. Each case states the exit status,
// the message, and the files it may make or change; every other file of the scratch
// directory, contents and links included, must be as it was, and nothing else may be there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The Clang test sits in
// an #if of its own because a compiler without __has_feature could not parse the call, even behind
// a defined() in the same condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Compared with stdoutTo by its text, not by its address, so it can be stored in a std::string
// like a path.
constexpr const char* kClosedPipe = "(a pipe nobody reads)";

// RunFaults fills this by position from a Fault, so the order of the fields matters: openFiles and
// addressSpace have the same type and could be swapped without a compile error.
struct ChildRun {
  std::string program;
  std::vector<std::string> args;
  std::string dir;
  std::string stdinFrom = "/dev/null";  // a path, relative to dir or absolute
  // A path is opened for writing without O_CREAT or O_TRUNC, so it has to exist already, as
  // /dev/full does.
  std::string stdoutTo;                 // empty: captured; kClosedPipe; or a path
  std::optional<rlim_t> openFiles;      // RLIMIT_NOFILE
  std::optional<rlim_t> addressSpace;   // RLIMIT_AS, bytes
};

// An exitCode of -1 means that no exit status was collected: the pipes could not be made, or a
// signal ended the child. No fault expects -1, so such a run cannot pass for a good one.
struct ChildOutcome {
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
  long maxResidentKiB = 0;
  std::string out, err;
  std::string Describe() const {
    // Asked first because a child that ran out of time was killed by RunChild, and would otherwise
    // be described as "signal 9".
    if (timedOut) return "timed out";
    if (signal != 0) return "signal " + std::to_string(signal);
    return "exit " + std::to_string(exitCode) + ", stderr: " + err;
  }
};

// The program run in a child of its own, with the limits set there, its standard streams as
// asked; killed after 60 s.
ChildOutcome RunChild(const ChildRun& run) {
  // One pipe each for the two captured streams. The close-on-exec flag does not carry over to the
  // copies dup2 makes at 1 and 2, so those reach the program while the originals do not.
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  int closedPipe[2] = {-1, -1};
  if (run.stdoutTo == kClosedPipe) {
    if (pipe2(closedPipe, O_CLOEXEC) != 0) return {};
    // Closed before the fork, so that the child does not inherit a read end either. With no reader
    // left anywhere, a write to the pipe raises SIGPIPE.
    close(closedPipe[0]);  // nobody will ever read it
  }
  std::vector<std::string> argv{run.program};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  // The pointers lead into the strings of argv, so they are taken once argv is complete: growing
  // the vector later could move the strings and leave the pointers dangling.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = fork();
  // The child's setup failures end with 120, 121, 122 or 127, statuses that no fault expects, so
  // they show up as a wrong exit status and not as a result of the program.
  if (pid == 0) {
    // The directory is changed before the streams are opened, which is what makes a relative
    // stdinFrom such as "sub" or "rows.csv" mean an entry of the scratch directory.
    if (chdir(run.dir.c_str()) != 0) _exit(120);
    int in = open(run.stdinFrom.c_str(), O_RDONLY);
    if (in < 0) _exit(121);
    dup2(in, 0);
    if (run.stdoutTo.empty())
      dup2(out[1], 1);
    else if (run.stdoutTo == kClosedPipe)
      dup2(closedPipe[1], 1);
    else {
      int o = open(run.stdoutTo.c_str(), O_WRONLY);
      if (o < 0) _exit(122);
      dup2(o, 1);
    }
    dup2(err[1], 2);
    // Descriptors inherited from the test process would count against RLIMIT_NOFILE. With 0, 1 and
    // 2 alone left open, a limit of 4 leaves the program exactly one descriptor to open.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // An ignored signal stays ignored across exec. The program would then get a write error in
    // place of the signal, and the cases that expect 141 would fail.
    signal(SIGPIPE, SIG_DFL);
    // Both limits are set last, after the child has opened what it needs, so that they bear on the
    // program and not on this setup. Soft and hard limit are equal, so an unprivileged program
    // cannot raise its own.
    if (run.openFiles) {
      rlimit limit{*run.openFiles, *run.openFiles};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (run.addressSpace) {
      rlimit limit{*run.addressSpace, *run.addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(run.program.c_str(), cargv.data());
    // Reached when execv fails. _exit skips the exit handlers and the stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
  }
  // While the parent holds a write end, its reads never come to end of file and the loop below
  // would run into the deadline.
  close(out[1]);
  close(err[1]);
  if (closedPipe[1] >= 0) close(closedPipe[1]);
  ChildOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Both pipes are watched together. Reading one to its end before the other could deadlock: the
  // child would block on the full pipe while the parent waited on the quiet one.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      outcome.timedOut = true;
      break;
    }
    // The wait is cut into 200 ms slices so that the deadline is looked at even when the child
    // writes nothing. An interrupted poll is simply tried again.
    if (poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed stream is marked with -1, which poll skips. Any event leads to a read, a hang-up
      // included, since there may be bytes left to fetch and the read then reports the end by
      // returning 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Something is still open here just when the loop was left at the deadline.
  for (pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  rusage usage{};
  // wait4 gives the resource usage of this one child; getrusage with RUSAGE_CHILDREN would give
  // the largest peak of all the children so far. A killed child is collected here too.
  wait4(pid, &status, 0, &usage);
  // Linux counts ru_maxrss in KiB, the unit of the 64 * 1024 bound in RunFaults.
  outcome.maxResidentKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// A large file's size and a digest of its bytes: the snapshot stays small, so that the child
// forked after it (whose resident memory counts from the fork) starts small too.
std::string Digest(const std::string& bytes) {
  // Up to 1 MiB the bytes themselves are kept, so small files are compared exactly. The 5,400
  // bytes of X.CBN stay as they are, while the 3,600,000 of BIG.CBN become a digest.
  if (bytes.size() <= (1u << 20)) return bytes;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // The bytes are read as unsigned: a negative char would be sign-extended and alter the upper
  // bits of the hash too. The product wraps modulo 2^64, as the algorithm wants.
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return "(" + std::to_string(bytes.size()) + " bytes, digest " + std::to_string(hash) + ")";
}

// Every entry under dir: a file's bytes (a digest of a large one), a link's target,
// "(directory)", "(fifo)".
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  // The iterator does not descend into links to directories, so what lies outside the scratch
  // directory is not recorded.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    // A purely textual relation, which resolves no links, giving names such as "sub/new.txt" in
    // the form that made, changed and removed use.
    const std::string name = it->path().lexically_relative(dir).string();
    // The status of the entry itself, not of what it leads to. A dangling link is thus no error,
    // and a link to /dev/zero is recorded by its target instead of being read without end. FIFOs
    // are sorted out for a like reason: opening one to read could block.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      entries[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status))
      entries[name] = "(directory)";
    else if (fs::is_fifo(status))
      entries[name] = "(fifo)";
    else
      entries[name] = Digest(ReadFileBytes(it->path().string()).value_or("(unreadable)"));
  }
  return entries;
}

// A text in the printer's conventions, with form feeds between pages.
std::string Listing(int pages, int linesPerPage) {
  // Pages and lines count from 1, and the form feed goes between pages, not after the last:
  // Listing(3, 20) has 60 lines and 2 form feeds.
  std::string text;
  for (int p = 0; p < pages; ++p) {
    if (p > 0) text += "\f";
    for (int l = 0; l < linesPerPage; ++l)
      text += "  page " + std::to_string(p + 1) + " line " + std::to_string(l + 1) +
              "      1.2345     -6.7890\r\n";
  }
  return text;
}

// The tables below fill this by position, with {} for a field left at its default. A new field
// therefore belongs at the end, where the existing rows need no change.
struct Fault {
  std::string label;
  std::vector<std::string> args;
  // 141 is 128 + 13, the shell's way of reporting SIGPIPE. RunFaults turns it back into a check of
  // the signal, since wait4 reports the signal itself.
  int exit;              // 141 is SIGPIPE's end
  // A run that succeeds may have a message too, as when pages of an earlier run are removed.
  std::string message;   // the first line of standard error; empty: none
  std::set<std::string> made = {};     // new entries, which must be there afterwards
  std::set<std::string> changed = {};  // entries that must have changed
  // Runs after the fixture and before the first snapshot, so what it creates counts as there
  // before: if the program rewrites it, it belongs in changed, not in made.
  std::function<void(const std::string& dir)> prepare = {};
  std::string stdinFrom = "/dev/null";
  std::string stdoutTo = {};
  std::optional<rlim_t> openFiles = {};
  std::optional<rlim_t> addressSpace = {};
  bool boundedMemory = false;  // 64 MiB of resident memory at most
  // Called after the general checks, while the scratch directory still exists.
  std::function<void(const std::string& dir, const ChildOutcome&)> check = {};
  std::set<std::string> removed = {};  // entries that must be gone
};

// Without a newline find gives npos, and the whole text is returned.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs each fault in a scratch directory of its own, made by fixture and prepare.
void RunFaults(const std::string& program,
               const std::function<void(const std::string& dir)>& fixture,
               const std::vector<Fault>& faults) {
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.label);
    // The sanitizers need the address space, and descriptors of their own (a pipe, to look
    // whether memory can be read, without which they report a fault where there is none).
    if ((fault.addressSpace || fault.openFiles) && kSanitized) continue;
    // A new directory for each fault, so that no case sees the files of another.
    TempDir tmp("faults");
    const std::string dir = tmp.path();
    fixture(dir);
    if (fault.prepare) fault.prepare(dir);
    const std::map<std::string, std::string> before = Snapshot(dir);
    ChildRun run{program, fault.args, dir, fault.stdinFrom, fault.stdoutTo, fault.openFiles,
                 fault.addressSpace};
    const ChildOutcome outcome = RunChild(run);
    const std::map<std::string, std::string> after = Snapshot(dir);

    // Being an ASSERT, this leaves RunFaults: after one timeout the remaining faults are not run,
    // which spares up to 60 s for each.
    ASSERT_FALSE(outcome.timedOut);
    if (fault.exit == 141) {
      EXPECT_EQ(outcome.signal, SIGPIPE) << outcome.Describe();
    } else {
      EXPECT_EQ(outcome.signal, 0) << outcome.Describe();
      EXPECT_EQ(outcome.exitCode, fault.exit) << outcome.Describe();
    }
    if (fault.message.empty())
      EXPECT_EQ(outcome.err, "");
    else
      EXPECT_EQ(FirstLine(outcome.err), fault.message);
    // A failure with status 1 must be told in exactly one line. Status 2 is not held to that, and
    // its first line alone is compared.
    if (fault.exit == 1) {
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1)
          << "one line: " << outcome.err;
    }
    // The snapshots are compared in both directions. This pass looks for what is there but was not
    // announced: a new entry has to be in made, a different one in changed.
    for (const auto& [name, bytes] : after) {
      auto old = before.find(name);
      if (old == before.end()) {
        EXPECT_TRUE(fault.made.count(name)) << "left behind: " << name;
      } else if (old->second != bytes) {
        EXPECT_TRUE(fault.changed.count(name)) << "changed: " << name;
      }
    }
    // An old entry must still be there, unless it is listed in removed, when it must be gone.
    for (const auto& [name, bytes] : before)
      EXPECT_EQ(after.count(name), fault.removed.count(name) ? 0u : 1u) << "removed or not: " << name;
    // The reverse of the pass above: without these two loops a program that did nothing at all
    // would satisfy the lists.
    for (const std::string& name : fault.made) EXPECT_TRUE(after.count(name)) << "not made: " << name;
    for (const std::string& name : fault.changed)
      EXPECT_TRUE(after.count(name) && before.count(name) && after.at(name) != before.at(name))
          << "not changed: " << name;
    if (fault.boundedMemory && !kSanitized) {  // AddressSanitizer's own memory is far more
      EXPECT_LT(outcome.maxResidentKiB, 64 * 1024) << "KiB at most";
    }
    if (fault.check) fault.check(dir, outcome);
  }
}

// The target is stored as given and is resolved from the directory of the link, so "L.CMB" in dir
// + "/p.pdf" means the L.CMB beside it. A failed ASSERT leaves this helper, not the test that
// called it.
void Symlink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// One more "a" before the extension makes 256 bytes, which the "name too long" cases use: the two
// sides of the limit differ by a single byte.
const std::string kLongName(251, 'a');  // with ".txt" or ".F3F", 255 bytes: the longest name

TEST(CompanionFaults, Listing) {
  const std::string small = Listing(3, 20);
  // 1,200,000 lines, about 54 million bytes: more than a pipe holds, and more than three of the
  // four memory limits set below.
  const std::string big = Listing(20000, 60);  // some MiB: the text is made on several threads
  auto fixture = [&](const std::string& dir) {
    WriteFileBytes(dir + "/L.CMB", small);
    WriteFileBytes(dir + "/BIG.CMB", big);
    fs::create_directory(dir + "/sub");
  };
  // Makes a check that compares a file with what the same program writes to standard output for
  // the input named, run without limits. The names are captured by value because the check is
  // called long after this lambda has returned.
  auto textIs = [](const std::string& file, const std::string& of) {
    return [file, of](const std::string& dir, const ChildOutcome&) {
      BatchOptions reference;
      reference.program = VORTAN_LISTING_PATH;
      reference.args = {of, "--text", "-"};
      reference.workingDirectory = dir;
      reference.timeoutMs = 60000;
      const std::string made = ReadFileBytes(dir + "/" + file).value_or("(none)");
      const std::string expected = RunBatch(reference).stdoutBytes;
      // A plain EXPECT_TRUE, since EXPECT_EQ would print both texts, tens of millions of bytes for
      // BIG.CMB. The test for emptiness keeps two failed runs from counting as equal.
      EXPECT_TRUE(made == expected && !made.empty())
          << file << ": " << made.size() << " bytes, not the " << expected.size() << " of the text";
    };
  };
  // Where an output is refused or fails, made and changed stay empty, so RunFaults also proves
  // that no partial or temporary file was left and that the input kept its bytes.
  std::vector<Fault> faults = {
      {"the output is the input", {"L.CMB", "--text", "L.CMB"}, 1,
       "vortan-listing: the output is the input: L.CMB"},
      {"the output is the input through a link", {"L.CMB", "--pdf", "p.pdf"}, 1,
       "vortan-listing: the output p.pdf is the input: L.CMB", {}, {},
       [](const std::string& dir) { Symlink("L.CMB", dir + "/p.pdf"); }},
      {"two outputs of one name", {"L.CMB", "--text", "o.txt", "--pdf", "./o.txt"}, 2,
       "vortan-listing: --text and --pdf name the same file"},
      {"a device takes several outputs", {"L.CMB", "--text", "/dev/null", "--pdf", "/dev/null"},
       0, ""},
      {"the text is one of the pages", {"L.CMB", "--png-dir", "sub", "--text", "sub/L-002.png"},
       2, "vortan-listing: --text names a page of --png-dir"},
      {"a dangling link is written through", {"L.CMB", "--text", "o.txt"}, 0, "",
       {"sub/new.txt"}, {},
       [](const std::string& dir) { Symlink("sub/new.txt", dir + "/o.txt"); },
       "/dev/null", {}, {}, {}, false, textIs("sub/new.txt", "L.CMB")},
      {"a hard link is replaced, the other name keeps the old bytes",
       {"L.CMB", "--text", "h2.txt"}, 0, "", {}, {"h2.txt"},
       [](const std::string& dir) {
         // Both names lead to one inode. Were the file rewritten in place, h1.txt would change
         // with h2.txt, and it is not listed in changed.
         WriteFileBytes(dir + "/h1.txt", "old");
         ASSERT_EQ(link((dir + "/h1.txt").c_str(), (dir + "/h2.txt").c_str()), 0);
       }},
      {"a name of 255 bytes", {"L.CMB", "--text", kLongName + ".txt"}, 0, "",
       {kLongName + ".txt"}},
      {"a name too long", {"L.CMB", "--text", kLongName + "a.txt"}, 1,
       "vortan-listing: cannot write (file name too long): " + kLongName + "a.txt"},
      {"an output that is a directory", {"L.CMB", "--text", "sub"}, 1,
       "vortan-listing: cannot write (is a directory): sub"},
      {"standard output full", {"L.CMB", "--text", "-"}, 1,
       "vortan-listing: cannot write (no space left on device): standard output", {}, {}, {},
       "/dev/null", "/dev/full"},
      {"standard output a pipe nobody reads, the other output not made",
       {"BIG.CMB", "--text", "-", "--pdf", "p.pdf"}, 141, "", {}, {}, {}, "/dev/null",
       kClosedPipe},
      {"the PDF to a pipe nobody reads, the text not placed",
       {"L.CMB", "--text", "o.txt", "--pdf", "-"}, 141, "", {}, {}, {}, "/dev/null",
       kClosedPipe},
      {"standard input a directory", {"-", "--text", "o.txt"}, 1,
       "vortan-listing: cannot read (is a directory): standard input", {}, {}, {}, "sub"},
      {"a number out of range", {"L.CMB", "--png-dir", "D", "--dpi", "-5"}, 2,
       "vortan-listing: --dpi must be 50 to 600"},
      {"too few open files for the fonts", {"L.CMB", "--pdf", "p.pdf"}, 1,
       "vortan-listing: cannot look for the fonts (too many open files)", {}, {}, {},
       "/dev/null", {}, 4},
      {"pages of an earlier run removed", {"L.CMB", "--png-dir", "D"}, 0,
       "vortan-listing: removed 2 pages of an earlier run (L-*.png): D",
       {"D/L-001.png", "D/L-002.png", "D/L-003.png"}, {},
       [](const std::string& dir) {
         // Three pages are written, so L-001.png is replaced, while L-004.png and L-0005.png are
         // the two pages removed. L-x.png has no number and M-009.png another base name: both must
         // survive untouched.
         fs::create_directory(dir + "/D");
         for (const char* old : {"L-001.png", "L-004.png", "L-0005.png", "L-x.png", "M-009.png"})
           WriteFileBytes(dir + "/D/" + old, "old");
       },
       "/dev/null", {}, {}, {}, false,
       [](const std::string& dir, const ChildOutcome&) {
         // A PNG file starts with the byte 0x89 and then the letters "PNG", so the letters are at
         // 1 to 3.
         EXPECT_EQ(ReadFileBytes(dir + "/D/L-001.png").value_or("").substr(1, 3), "PNG");
       },
       {"D/L-004.png", "D/L-0005.png"}},
  };
  // The row's own list counts L-001.png as made, but prepare has already put one there, so it has
  // to be expected as changed. back() still means that row here, before the memory cases are
  // appended.
  faults.back().changed = {"D/L-001.png"};
  faults.back().made = {"D/L-002.png", "D/L-003.png"};
  // Memory so short that the text's threads cannot all start, or cannot all hold their
  // pieces: the text is made all the same, on fewer threads or on the calling thread alone.
  for (rlim_t mebibytes : {24, 32, 48, 100}) {
    Fault fault{"memory limited to " + std::to_string(mebibytes) + " MiB",
                {"BIG.CMB", "--text", "o.txt"}, 0, ""};
    // MiB to bytes: 24 << 20 is 25,165,824.
    fault.addressSpace = mebibytes << 20;
    fault.made = {"o.txt"};
    fault.check = textIs("o.txt", "BIG.CMB");
    faults.push_back(fault);
    // push_back stored a copy, so the same Fault can be altered into a second case that keeps the
    // limit, the made file and the check. The check still reads BIG.CMB by name, so the input's
    // two ways in must give the same text.
    fault.label += ", from standard input";
    fault.args = {"-", "--text", "o.txt"};
    fault.stdinFrom = "BIG.CMB";
    faults.push_back(fault);
  }
  RunFaults(VORTAN_LISTING_PATH, fixture, faults);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(CompanionFaults, Records) {
  // A combined result file of record 0 and two bars, all zero, and a result file's rows.
  auto fixture = [](const std::string& dir) {
    // A record takes 1800 bytes, so this file has 5,400.
    WriteFileBytes(dir + "/X.CBN", std::string(3 * 1800, '\0'));
    WriteFileBytes(dir + "/BIG.CBN", std::string(2000 * 1800, '\0'));
    WriteFileBytes(dir + "/rows.csv", "bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n1,1,1.5,0,0,0,0,-2.25\n");
    WriteFileBytes(dir + "/LEG.txt", "1 ELU 1.4*1.1\n2 ELS 1*1.1\n");
    fs::create_directory(dir + "/sub");
  };
  const std::vector<std::string> envelope = {"envelope", "X.CBN", "--combinations", "2"};
  // args is taken by value, so the shared envelope list is extended in a copy and stays the same
  // for the next case.
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  std::vector<Fault> faults = {
      {"the output is the input", with(envelope, {"--output", "X.CBN"}), 1,
       "vortan-records: the output is the input: X.CBN"},
      {"the output is the legend read", with(envelope, {"--legend", "LEG.txt", "--output", "./LEG.txt"}),
       1, "vortan-records: the output ./LEG.txt is the input: LEG.txt"},
      {"the output is standard input", {"make", "rows.F3F"}, 1,
       "vortan-records: the output rows.F3F is the input: standard input", {}, {},
       [](const std::string& dir) { Symlink("rows.csv", dir + "/rows.F3F"); }, "rows.csv"},
      {"a dangling link is written through", with(envelope, {"--output", "o.txt"}), 0, "",
       {"sub/new.txt"}, {}, [](const std::string& dir) { Symlink("sub/new.txt", dir + "/o.txt"); }},
      {"a name of 255 bytes", {"make", kLongName + ".F3F"}, 0, "", {kLongName + ".F3F"}, {}, {},
       "rows.csv"},
      {"a name too long", {"make", kLongName + "a.F3F"}, 1,
       "vortan-records: cannot write (file name too long): " + kLongName + "a.F3F", {}, {}, {},
       "rows.csv"},
      {"an input name too long", {"dump", kLongName + "a.CBN"}, 1,
       "vortan-records: cannot open (file name too long): " + kLongName + "a.CBN"},
      {"an input that is a directory", {"dump", "d.CBN"}, 1,
       "vortan-records: cannot read (is a directory): d.CBN", {}, {},
       [](const std::string& dir) { fs::create_directory(dir + "/d.CBN"); }},
      {"a result file that is /dev/zero", {"dump", "z.CBN"}, 1,
       "vortan-records: not a combined result file (not a regular file): z.CBN", {}, {},
       [](const std::string& dir) { Symlink("/dev/zero", dir + "/z.CBN"); }, "/dev/null", {}, {},
       {}, true},
      {"a result file that is a FIFO", {"dump", "f.F3F"}, 1,
       "vortan-records: not a result file (not a regular file): f.F3F", {}, {},
       [](const std::string& dir) {
         // Snapshot records it as "(fifo)" without opening it, so taking the snapshots neither
         // blocks nor uses up the writer.
         ASSERT_EQ(mkfifo((dir + "/f.F3F").c_str(), 0600), 0);
         // A writer, so that opening it does not wait; it ends with the test's scratch.
         std::thread([path = dir + "/f.F3F"] {
           // Opening a FIFO to write waits until a reader comes, so it has a thread of its own.
           // The path is moved into the lambda as a copy, since the detached thread outlives
           // prepare.
           int fd = open(path.c_str(), O_WRONLY);
           if (fd >= 0) {
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             close(fd);
           }
         }).detach();
       }},
      {"endless rows of nothing", {"make", "x.F3F"}, 1,
       "vortan-records: line 1 is longer than 65536 bytes: standard input", {}, {}, {},
       "/dev/zero", {}, {}, {}, true},
      {"standard input a directory", {"make", "x.F3F"}, 1,
       "vortan-records: cannot read (is a directory): standard input", {}, {}, {}, "sub"},
      {"standard output full", {"dump", "X.CBN", "--all"}, 1,
       "vortan-records: cannot write (no space left on device): standard output", {}, {}, {},
       "/dev/null", "/dev/full"},
      {"standard output a pipe nobody reads", {"dump", "BIG.CBN", "--all"}, 141, "", {}, {}, {},
       "/dev/null", kClosedPipe},
      {"a number out of range", {"dump", "X.CBN", "--combinations", "-1"}, 2,
       "vortan-records: --combinations must be 1 to 50"},
  };
  // The largest combined result file make can write (32,767 bars of 50 combinations, 59 MB)
  // from its rows as dump writes them, last row first: made within 64 MiB of memory, byte for
  // byte the file dumped.
  Fault largest{"the largest combined result file", {"make", "M.CBN"}, 0, "", {"M.CBN"}};
  largest.prepare = [](const std::string& dir) {
    // Record 0 and 32,767 bars: 32,768 * 1800 = 58,982,400 bytes. This string and the texts below
    // are local to prepare, so they are released before the child is forked and its memory
    // measured.
    std::string image(std::size_t{32768} * 1800, '\0');
    // A fixed seed gives the same file in each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // Starts after the first 1800 bytes: record 0 stays zero.
    for (std::size_t i = 1800; i < image.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator, modulo 2^32, repeat after
      // short periods: the lowest byte after 256 steps at most.
      image[i] = static_cast<char>(seed >> 24);
    }
    ASSERT_TRUE(WriteFileBytes(dir + "/MAX.CBN", image));
    BatchOptions dump;
    dump.program = VORTAN_RECORDS_PATH;
    dump.args = {"dump", "MAX.CBN", "--all", "--hex"};
    dump.workingDirectory = dir;
    dump.timeoutMs = 60000;
    const std::string rows = RunBatch(dump).stdoutBytes;
    // 32,767 * 50 = 1,638,350 rows and one line more. Checked here so that a short dump fails at
    // once, and not later as a puzzling difference between files.
    ASSERT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 32767 * 50);
    std::string reversed;
    reversed.reserve(rows.size());
    for (std::size_t end = rows.size(); end > 0;) {
      // end lies just past a newline, so the search starts at end - 2 to miss the line's own. For
      // "a\nb\n", end 4 finds the newline at 1 and appends "b\n"; then end 2 finds none and
      // appends "a\n". What dump wrote first thus comes last.
      const std::size_t start = rows.rfind('\n', end - 2);
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      reversed.append(rows, from, end - from);
      end = from;
    }
    ASSERT_TRUE(WriteFileBytes(dir + "/max.csv", reversed));
  };
  largest.stdinFrom = "max.csv";
  // 64 MiB is 67,108,864 bytes, some 8 million more than the file to be made, and the program's
  // own code and libraries count towards it as well.
  largest.addressSpace = rlim_t{64} << 20;
  largest.boundedMemory = true;
  largest.check = [](const std::string& dir, const ChildOutcome&) {
    // Compared inside EXPECT_TRUE so that a failure does not print 59 MB twice. Two unreadable
    // files would compare equal, but M.CBN is listed in made and so must exist.
    EXPECT_TRUE(ReadFileBytes(dir + "/M.CBN") == ReadFileBytes(dir + "/MAX.CBN"));
  };
  faults.push_back(largest);
  RunFaults(VORTAN_RECORDS_PATH, fixture, faults);
}

TEST(CompanionFaults, Factors) {
  auto fixture = [](const std::string& dir) {
    // The data of the frame that the rules below call "A". The program names it ./A.DAT in its
    // message, though the rules give the bare letter.
    WriteFileBytes(dir + "/A.DAT", "KOLT3\nSHED\nA01\nAXIS\n6\n5\n2\n4\nDEAD\nUSE\n");
    WriteFileBytes(dir + "/r.txt", "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q use\n");
    fs::create_directory(dir + "/sub");
  };
  // In the cases that end with "not placed", k.txt is asked for first and the other output then
  // fails. made is empty there, so a k.txt left behind fails the case: the outputs appear together
  // or not at all.
  std::vector<Fault> faults = {
      {"the keys are the rules", {"r.txt", "--keys", "r.txt"}, 1,
       "vortan-factors: the output is the input: r.txt"},
      {"the legend is a frame's data", {"r.txt", "--legend", "A.DAT"}, 1,
       "vortan-factors: the output A.DAT is the input: ./A.DAT"},
      {"keys and legend one file through a link", {"r.txt", "--keys", "k.txt", "--legend", "l.txt"},
       2, "vortan-factors: --keys and --legend name the same file", {}, {},
       [](const std::string& dir) { Symlink("k.txt", dir + "/l.txt"); }},
      {"the legend fails, the keys are not placed",
       {"r.txt", "--keys", "k.txt", "--legend", "/dev/full"}, 1,
       "vortan-factors: cannot write (no space left on device): /dev/full"},
      {"the table fails, the keys are not placed", {"r.txt", "--keys", "k.txt", "--table"}, 1,
       "vortan-factors: cannot write (no space left on device): standard output", {}, {}, {},
       "/dev/null", "/dev/full"},
      {"the table to a pipe nobody reads", {"r.txt", "--keys", "k.txt", "--table"}, 141, "", {},
       {}, {}, "/dev/null", kClosedPipe},
      {"a rules file without end", {"/dev/zero", "--keys", "k.txt"}, 1,
       "vortan-factors: not a rules file (larger than 1 MiB): /dev/zero", {}, {}, {},
       "/dev/null", {}, {}, {}, true},
      {"the rules from a directory", {"-", "--keys", "k.txt"}, 1,
       "vortan-factors: cannot read (is a directory): standard input", {}, {}, {}, "sub"},
      {"keys and legend both made", {"r.txt", "--keys", "k.txt", "--legend", "l.txt"}, 0, "",
       {"k.txt", "l.txt"}},
  };
  RunFaults(VORTAN_FACTORS_PATH, fixture, faults);
}

}  // namespace
}  // namespace e2e
