/*
 * Runs a program with prepared standard input, collects its stdout and stderr and reports how it
 * ended; two helpers read and write whole files as byte strings. RunBatch forks, and the child
 * sets up its own process and execs. A failure on that way comes back as an errno through a
 * close-on-exec pipe, so an empty pipe means the program started. One poll loop then serves both
 * outputs, the child's exit and the deadline. When a change is asked for, standard input is a pipe
 * instead of a memory file, and the loop holds back the remaining keys until the awaited text has
 * appeared.
 */
#include "e2e/batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The memory file holds all bytes beforehand, so nobody has to feed the child while it runs. The
// offset is shared with the child, hence the rewind: without it the first read would find the end.
int StdinFd(const std::string& bytes) {
  int fd = memfd_create("e2e-stdin", 0);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

[[noreturn]] void Fail(int report, int code) {
  // Saved before write can overwrite it. _exit keeps the child from running the test process's
  // exit handlers.
  int e = errno;
  (void)!write(report, &e, sizeof e);
  _exit(code);
}

[[noreturn]] void ExecChild(const BatchOptions& options, int in, int out, int err, int report) {
  // The child leads its own group, which lets the timeout kill its descendants through kill(-pid).
  setpgid(0, 0);
  // Dispositions that the test process ignores would be inherited through exec.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGHUP}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(options.workingDirectory.c_str()) != 0) Fail(report, 126);
  if (options.fileSizeLimit) {
    rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                 static_cast<rlim_t>(*options.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) Fail(report, 126);
  }
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) Fail(report, 126);
  // The report pipe must outlive this loop to carry an execv failure; a successful exec closes it.
  int keep = report > 2 ? report : -1;
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep) close(fd);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  setenv("LC_ALL", "C.UTF-8", 1);
  execv(options.program.c_str(), argv.data());
  Fail(report, 127);
}

}  // namespace

std::string BatchResult::Describe() const {
  std::ostringstream s;
  if (!started) s << "not started (" << error << ")";
  else if (timedOut) s << "timed out and killed";
  else if (termSignal != 0) s << "killed by signal " << termSignal << " (" << strsignal(termSignal) << ")";
  else s << "exit " << exitCode;
  return s.str();
}

BatchResult RunBatch(const BatchOptions& options) {
  BatchResult result;
  int in = -1, keysLater = -1;
  if (options.change) {
    int keys[2];
    if (pipe2(keys, O_CLOEXEC) == 0) {
      in = keys[0];
      keysLater = keys[1];
      // The keys are few: the pipe's buffer holds them.
      if (write(keysLater, options.stdinBytes.data(), options.stdinBytes.size()) !=
          static_cast<ssize_t>(options.stdinBytes.size())) {
        close(in);
        in = -1;
      }
    }
  } else {
    in = StdinFd(options.stdinBytes);
  }
  int outPipe[2], errPipe[2], reportPipe[2];
  if (in < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      pipe2(reportPipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipes: ") + strerror(errno);
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    result.error = std::string("fork: ") + strerror(errno);
    return result;
  }
  if (pid == 0) ExecChild(options, in, outPipe[1], errPipe[1], reportPipe[1]);
  // As long as the parent holds a write end, reading that output pipe would never reach its end.
  close(in);
  close(outPipe[1]);
  close(errPipe[1]);
  close(reportPipe[1]);

  int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  int fds[2] = {outPipe[0], errPipe[0]};
  std::string* sinks[2] = {&result.stdoutBytes, &result.stderrBytes};
  bool exited = false;
  int status = 0;
  while (true) {
    pollfd p[3];
    nfds_t n = 0;
    int index[3];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        index[n++] = i;
      }
    bool pipesOpen = n > 0;
    // Both are needed: output may still wait in the pipes after the exit, and a child may close
    // them early.
    if (!pipesOpen && exited) break;
    if (exitFd >= 0 && !exited) {
      p[n] = {exitFd, POLLIN, 0};
      index[n++] = 2;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill(-pid, SIGKILL);
      // The group does not exist yet if the child has not reached setpgid, so its own pid is
      // killed as well.
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // Without a pidfd the exit is noticed at the latest 20 ms after the pipes close.
    int wait = static_cast<int>(left.count());
    if (exitFd < 0 && !pipesOpen) wait = std::min(wait, 20);
    int r = poll(p, n, wait);
    if (r < 0 && errno != EINTR) break;
    for (nfds_t i = 0; r > 0 && i < n; ++i) {
      if (p[i].revents == 0) continue;
      if (index[i] == 2) {
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
        continue;
      }
      char buf[65536];
      ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[index[i]]->append(buf, static_cast<std::size_t>(got));
        // The whole output so far is searched, since the text may arrive split over two reads;
        // setting keysLater to -1 makes this happen once.
        if (keysLater >= 0 && result.stdoutBytes.find(options.change->waitFor) != std::string::npos) {
          // The change comes before the keys, because these let the waiting child go on. Closing
          // the pipe then gives it end of input.
          options.change->make();
          result.changeMade = true;
          const std::string& keys = options.change->keysAfter;
          if (write(keysLater, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            result.error = "the keys after the change could not be written";
          close(keysLater);
          keysLater = -1;
        }
      } else {
        close(p[i].fd);
        fds[index[i]] = -1;
      }
    }
    if (exitFd < 0 && !exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (keysLater >= 0) close(keysLater);
  if (!exited) waitpid(pid, &status, 0);
  // Anything a killed child's descendants still hold open is not waited for.
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (exitFd >= 0) close(exitFd);

  int childErrno = 0;
  ssize_t got = read(reportPipe[0], &childErrno, sizeof childErrno);
  close(reportPipe[0]);
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    result.error = std::string("exec setup failed: ") + strerror(childErrno);
    return result;
  }
  result.started = true;
  // The SIGKILL of a timeout was sent from here and says nothing about the program, so it is not
  // reported as its signal.
  if (!result.timedOut) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  }
  return result;
}

// A file that cannot be opened gives nullopt, an empty file an empty string.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace e2e
