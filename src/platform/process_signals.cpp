#include "platform/process_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace vortan {
namespace {

volatile std::sig_atomic_t g_terminated = 0;
int g_wakePipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  g_terminated = 1;
  NotifySignalWake();
}

// SIGPIPE sent by another process ends the run as SIGTERM does; the one the system sends for
// our own write to a pipe whose reader has gone is only that write's failure (EPIPE), which
// the writer reports. The system names the writing process as the sender.
void OnPipeSignal(int, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  OnTerminationSignal(SIGPIPE);
}

}  // namespace

void NotifySignalWake() {
  const int saved = errno;
  if (g_wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_wakePipe[1], &byte, 1);
  }
  errno = saved;
}

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, the ones below it being open by now.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void InstallProcessSignalSetup() {
  if (g_wakePipe[0] >= 0) return;
  if (pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wakePipe[0] = g_wakePipe[1] = -1;
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the signal is seen
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &action, nullptr);
  struct sigaction pipeAction {};
  pipeAction.sa_sigaction = OnPipeSignal;
  sigemptyset(&pipeAction.sa_mask);
  pipeAction.sa_flags = SA_SIGINFO;
  sigaction(SIGPIPE, &pipeAction, nullptr);
}

bool TerminationSignalPending() { return g_terminated != 0; }

int SignalWakeFd() { return g_wakePipe[0]; }

void DrainSignalWake() {
  if (g_wakePipe[0] < 0) return;
  char buffer[64];
  while (read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}


}  // namespace vortan
