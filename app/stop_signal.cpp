/*
 * Records the first stop signal in one atomic that commands poll through stopSignal(), and words
 * the message and exit code for it.
 */
#include "app/stop_signal.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

namespace vantrel::app {
namespace {

std::atomic<int> gStop{0};

void onStop(int sig) {
  int none = 0;
  // Only a 0 is replaced: SIGTERM after SIGINT leaves SIGINT stored, so the exit code stays 130.
  gStop.compare_exchange_strong(none, sig);
  // The next one is not asked politely.
  ::signal(sig, SIG_DFL);
}

}  // namespace

void installStopHandlers() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    // Restarts interrupted reads; poll still fails with EINTR, which SourceWatch::wait() relies
    // on.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return true;
  }();
  (void)installed;
}

int stopSignal() { return gStop.load(); }

const char* stopSignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

int stoppedLeavingOutput(int signal, const std::string& out) {
  std::fprintf(stderr, "vantrel: stopped by %s; %s is left as it was\n", stopSignalName(signal), out.c_str());
  return stopExitCode(signal);
}

}  // namespace vantrel::app
