#include "app/interrupt_watch.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

// SIGINT is blocked while the copy runs (the worker inherits the mask, so its file calls are never
// interrupted) and taken synchronously by the waiting loop, which turns it into the cancel request.
struct InterruptWatch::State {
  sigset_t set;
  sigset_t old_mask;
  struct sigaction old_action;
};

InterruptWatch::InterruptWatch() : state_(new State) {
  // A shell starts background jobs with SIGINT ignored; a handler makes sure the signal is delivered.
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &state_->old_action);
  sigemptyset(&state_->set);
  sigaddset(&state_->set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &state_->set, &state_->old_mask);
}

InterruptWatch::~InterruptWatch() {
  pthread_sigmask(SIG_SETMASK, &state_->old_mask, nullptr);
  sigaction(SIGINT, &state_->old_action, nullptr);
}

bool InterruptWatch::wait(long milliseconds) {
  struct timespec timeout = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  return sigtimedwait(&state_->set, nullptr, &timeout) == SIGINT;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }
void use_parent_terminal() {}
void leave_parent_terminal() {}
