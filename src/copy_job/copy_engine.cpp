// run_copy: the totals, the generated-file pass, the workers and the landing, the summary.
#include "copy_job/copy_engine.h"

#include <chrono>
#include <optional>
#include <thread>

#include "copy_job/copy_worker.h"
#include "copy_job/job_context.h"
#include "copy_job/job_end.h"
#include "copy_job/job_landing.h"
#include "fs/held_folder.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace quorvel {
namespace {

// One generated file, written whole; a failure is recorded with the pass's errors, and sent.
void write_generated(JobContext& job, std::size_t index, std::vector<CopyError>& pass_errors) {
  const PlanItem::Write& item = *job.write_list[index];
  auto fail = [&](std::string message) {
    pass_errors.push_back({item.dst, std::move(message)});
    job.sink.send(progress::Error{.path = display_text(item.dst), .error = pass_errors.back().message});
  };
  if (auto first = job.names.twin_of(index)) return fail(letter_case_twin_text(job.dst_text(*first)));
  const DestinationHandle::Use at = job.destination.current();
  if (at.error) return fail(at.error->display());
  if (item.dst.has_parent_path())
    if (auto made = job.files.make_dir(item.dst.parent_path(), at.held.get()); !made)
      return fail(made.error().display());
  if (auto written = job.files.write_text(item.dst, item.contents, at.held.get()); !written)
    return fail(os_error_text(written.error().code));
  count_copied(job, item.dst, item.contents.size());
}

// The workers, started through the file layer, and the landing on this thread until every
// worker has ended. Fewer workers copy the same files; with none, the job ends with the reason as
// its error.
void copy_files(JobContext& job, unsigned workers, const std::filesystem::path& destination,
                std::vector<CopyError>& pass_errors) {
  JobLanding landing(job, workers);
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  if (job.cancel.load()) job.cursor.stop();  // nothing is handed out after a cancel
  std::error_code refused;
  for (unsigned i = 0; i < workers; ++i) {
    std::optional<std::jthread> thread;
    if (!refused) {
      auto started = job.files.start_worker([&job, &landing, i] { copy_worker(job, landing, i); });
      if (started) thread = std::move(*started);
      else refused = started.error();
    }
    if (thread) threads.push_back(std::move(*thread));
    else landing.worker_ended();  // one that never began
  }
  if (threads.empty() && refused) {
    job.cursor.stop();
    pass_errors.push_back({destination, workers_refused_text(refused)});
    job.sink.send(progress::Error{.path = display_text(destination), .error = pass_errors.back().message});
  }
  landing.run();
}  // the workers joined here, in start order

}  // namespace

unsigned parallelism_or(unsigned fallback) {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? fallback : n;
}

CopySummary run_copy(const Plan& plan, bool /*copy_empty_folders: plans hold no folder items*/, const DeviceRoots& roots,
                     CancelFlag cancel, ProgressSink& sink, const DeviceWaitPolicy& policy, const JobFiles& files,
                     const CopyLog& log) {
  const auto start = std::chrono::steady_clock::now();

  std::vector<const PlanItem::Write*> writes;
  std::vector<const PlanItem::Copy*> copies;
  std::uint64_t total_bytes = 0;
  for (const auto& item : plan) {
    if (auto* c = std::get_if<PlanItem::Copy>(&item.value)) {
      copies.push_back(c);
      total_bytes += c->size;
    } else {
      writes.push_back(&std::get<PlanItem::Write>(item.value));
    }
  }
  sink.send(progress::Started{.total_files = copies.size(), .total_bytes = total_bytes});
  for (const auto& line : log.notes) sink.note(line);

  const unsigned workers = std::min(parallelism_or(max_copy_workers), max_copy_workers);
  // What lies below the destination is made through its handle.
  std::optional<std::filesystem::path> destination;
  if (!roots.destination.empty()) destination = roots.destination;
  JobContext job(writes, copies, workers, *cancel, sink, policy, files, destination);
  if (!roots.source.empty()) job.watch.roots.push_back(source_root(roots.source));
  if (destination) {
    job.watch.roots.push_back(destination_root(*destination, job.destination.first()));
    job.destination_was_writable = job.watch.roots.back().was_writable;
  }
  // A destination where no probe can be made (read-only, full) is taken to ignore case: a twin
  // then fails along with the rest instead of risking the other's file.
  bool ignores_case = false;
  if (const auto at = job.destination.current(); at.held) ignores_case = files.ignores_letter_case(*at.held).value_or(true);
  job.names = PlannedNames(writes.size() + copies.size(), [&job](std::size_t i) { return job.dst_text(i); }, ignores_case);

  std::vector<CopyError> pass_errors;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (cancel->load()) break;
    write_generated(job, i, pass_errors);
  }
  copy_files(job, workers, roots.destination, pass_errors);

  CopySummary summary;
  summary.errors = std::move(pass_errors);
  summary.errors.insert(summary.errors.end(), job.errors.begin(), job.errors.end());
  summary.copied_files = job.copied_files.load();
  summary.copied_bytes = job.copied_bytes.load();
  summary.skipped_files = job.skipped_files.load();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  summary.duration_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  summary.cancelled = cancel->load();
  end_job(job, log, summary);
  return summary;
}

}  // namespace quorvel
