#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os_error.h"

namespace tarnwhistle::platform {
namespace {

void* thread_entry(void* raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

// Creates a thread with `stack_bytes` of stack running `body`; the thread owns the body once
// created.
Result<pthread_t> create_thread(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return fail(os_error_description(error));
  }
  struct AttributesGuard {
    pthread_attr_t* attributes;
    ~AttributesGuard() { pthread_attr_destroy(attributes); }
  } guard{&attributes};
  if (const int error = pthread_attr_setstacksize(&attributes, stack_bytes); error != 0) {
    return fail(os_error_description(error));
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  if (const int error = pthread_create(&thread, &attributes, thread_entry, owned.get());
      error != 0) {
    return fail(os_error_description(error));
  }
  owned.release();  // The thread owns the body now.
  return thread;
}

}  // namespace

Status run_on_thread_and_join(std::size_t stack_bytes, std::string_view name,
                              std::function<void()> body) {
  TW_ASSIGN_OR_RETURN(const pthread_t thread, create_thread(stack_bytes, std::move(body)));
  // Linux limits thread names to 15 bytes and a NUL.
  const std::string short_name(name.substr(0, 15));
  pthread_setname_np(thread, short_name.c_str());
  pthread_join(thread, nullptr);
  return {};
}

Status start_detached_thread(std::size_t stack_bytes, std::function<void()> body) {
  TW_ASSIGN_OR_RETURN(const pthread_t thread, create_thread(stack_bytes, std::move(body)));
  pthread_detach(thread);
  return {};
}

void name_current_thread(std::string_view name) {
  // Linux limits thread names to 15 bytes and a NUL.
  const std::string short_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), short_name.c_str());
}

void lower_current_thread_priority() {
  constexpr int kBackgroundSteps = 10;
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) {
    return;
  }
  (void)::setpriority(PRIO_PROCESS, thread, current + kBackgroundSteps);
}

}  // namespace tarnwhistle::platform
