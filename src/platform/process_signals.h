#pragma once
// Process-wide signal setup shared by the front ends: SIGTERM, SIGHUP, SIGINT and a SIGPIPE
// sent by another process end the run like a break, and each signal also wakes a front end
// that waits for input through a pipe. A write to a closed pipe fails (EPIPE) and no more.
namespace vortan {

/// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that the first
/// files the program opens (its own wake-up pipe, say) cannot take the place of its standard
/// input or output. Call first thing.
void OpenStandardDescriptors();

/// Ignores SIGXFSZ (a file-size limit then gives a short write, which the program reports as
/// a write error) and installs the termination handlers. Safe to call more than once.
void InstallProcessSignalSetup();

/// A termination signal has arrived.
bool TerminationSignalPending();

/// Read end of the wake-up pipe: readable after any signal our handlers caught. -1 before
/// InstallProcessSignalSetup.
int SignalWakeFd();
/// Empties the wake-up pipe.
void DrainSignalWake();
/// Async-signal-safe: makes SignalWakeFd readable (for other handlers, e.g. SIGWINCH).
void NotifySignalWake();


}  // namespace vortan
