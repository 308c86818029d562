#include <pthread.h>
#include <signal.h>

#include <new>

#include "platform/thread.h"

namespace kolvaxen::platform {

struct Thread::Running {
  std::function<void()> run;
  pthread_t thread;
};

namespace {

void* RunThread(void* running) {
  static_cast<std::function<void()>*>(running)->operator()();
  return nullptr;
}

}  // namespace

void Thread::Forget::operator()(Running* running) const { delete running; }

bool Thread::Start(std::function<void()> run, std::size_t stack_bytes) {
  Join();
  std::unique_ptr<Running, Forget> running(new (std::nothrow) Running{std::move(run), {}});
  if (!running) return false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  bool started = false;
  if (::pthread_attr_setstacksize(&attributes, stack_bytes) == 0) {
    // The new thread inherits the signal mask of the one that starts it:
    // the signals that interrupt a run are blocked there, so that they
    // reach the thread that decides and no call of a worker is broken off.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    started = ::pthread_create(&running->thread, &attributes, &RunThread, &running->run) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ::pthread_attr_destroy(&attributes);
  if (started) running_ = std::move(running);
  return started;
}

void Thread::Join() {
  if (!running_) return;
  ::pthread_join(running_->thread, nullptr);
  running_.reset();
}

}  // namespace kolvaxen::platform
