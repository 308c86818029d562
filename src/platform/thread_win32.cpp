#include <process.h>
#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/thread.h"

namespace kolvaxen::platform {

struct Thread::Running {
  std::function<void()> run;
  HANDLE thread = nullptr;
};

namespace {

unsigned __stdcall RunThread(void* running) {
  static_cast<std::function<void()>*>(running)->operator()();
  return 0;
}

}  // namespace

void Thread::Forget::operator()(Running* running) const { delete running; }

bool Thread::Start(std::function<void()> run, std::size_t stack_bytes) {
  Join();
  std::unique_ptr<Running, Forget> running(new (std::nothrow) Running{std::move(run), nullptr});
  if (!running) return false;
  // The size is the stack's reservation, not only what is committed at
  // first. The console's Ctrl-C comes on a thread of the system's own, so
  // there is no signal to keep from this one.
  std::uintptr_t thread =
      ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &RunThread, &running->run,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) return false;
  running->thread = reinterpret_cast<HANDLE>(thread);
  running_ = std::move(running);
  return true;
}

void Thread::Join() {
  if (!running_) return;
  ::WaitForSingleObject(running_->thread, INFINITE);
  ::CloseHandle(running_->thread);
  running_.reset();
}

}  // namespace kolvaxen::platform
