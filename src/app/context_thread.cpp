// The context thread: pthread directly, since std::thread cannot choose its stack size.
#include "app/context_thread.h"

#include <pthread.h>

#include <optional>

#include "platform/os_error.h"

namespace quorvel {
namespace {

struct Job {
  const ContextBuilder* builder;
  AssetTable assets;
  std::optional<ContextResult> context;  // empty when the builder threw
};

void* body(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), "create-context");
  // A throwing builder (out of memory) ends only this thread's work; start-up reports it.
  try {
    job->context = (*job->builder)(std::move(job->assets));
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, ContextThreadFailure> build_context_on_thread(const ContextBuilder& builder,
                                                                        AssetTable assets, std::size_t stack_bytes) {
  Job job{&builder, std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (err != 0)
    return std::unexpected(ContextThreadFailure{
        .kind = ContextThreadFailure::Kind::thread_not_started,
        .message = "unable to create thread with 8MiB stack: " + os_error_text(err),
    });
  pthread_join(thread, nullptr);
  if (!job.context || !*job.context)
    return std::unexpected(ContextThreadFailure{
        .kind = ContextThreadFailure::Kind::builder_failed,
        .message = "the generated application context failed fatally during its creation",
        .detail = job.context ? job.context->error().message : std::string(),
    });
  return std::move(**job.context);
}

}  // namespace quorvel
