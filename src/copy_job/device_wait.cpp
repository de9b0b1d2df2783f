// The device wait loop: root test, then events and polls until the roots answer or time is up.
#include "copy_job/device_wait.h"

#include <thread>

#include "platform/text.h"

namespace quorvel {

// Tests each root by its kind. The source root goes through source_present, so the failed source
// is read anew past the cache. A written root's probe runs inside the gate's ask when a gate is
// set, since the probe's flush may be told of another file's failure. An empty root list counts as
// present.
bool device_roots_present(const DeviceWatch& watch, const JobFiles& files, const std::filesystem::path& failed_source) {
  for (const auto& root : watch.roots) {
    const bool present = root.source      ? files.source_present(root, failed_source)
                         : root.written && watch.gate ? watch.gate->ask([&] { return files.root_present(root); })
                                                      : files.root_present(root);
    if (!present) return false;
  }
  return true;
}

bool wait_for_device(DeviceWatch& watch, const std::filesystem::path& file, const DeviceWaitPolicy& policy,
                     const std::atomic<bool>& cancel, ProgressSink& sink, const JobFiles& files,
                     const std::filesystem::path& failed_source) {
  // The lock is held for the whole wait, so a second worker blocks here until the first wait ends;
  // its own first test then passes at once if the drive came back.
  std::lock_guard hold(watch.lock);
  // When the roots already answer, it returns before any event is sent or any time is counted.
  if (device_roots_present(watch, files, failed_source)) return true;
  const auto start = std::chrono::steady_clock::now();
  const std::string path = display_text(file);
  for (;;) {
    const auto waited = std::chrono::steady_clock::now() - start;
    // Timeout and cancel are checked before each event, so the first event reports 0 seconds. A
    // poll whose probes run past the timeout still ends on the next pass.
    if (waited >= policy.timeout) return false;
    if (cancel.load()) return false;
    sink.send(progress::DeviceWait{
        path, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(waited).count())});
    std::this_thread::sleep_for(policy.poll_interval);
    if (device_roots_present(watch, files, failed_source)) return true;
  }
}

}  // namespace quorvel
