// bench/stick/stick.sh run with the test's folder.
#include "support/slow_stick.h"

#include <array>
#include <cstdio>

namespace quorvel::test {
namespace {

// The script path is fixed at compile time from QUORVEL_SOURCE_DIR.
const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/bench/stick/stick.sh";

}  // namespace

bool SlowStick::run(const std::string& args) {
  // Only the script path is quoted here, so callers quote paths inside `args` themselves; error
  // output is merged so that it can become the reason.
  FILE* p = ::popen(("'" + script + "' " + args + " 2>&1").c_str(), "r");
  if (!p) {
    reason_ = "cannot run " + script;
    return false;
  }
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), p)) output += buffer.data();
  if (::pclose(p) == 0) return true;
  // Trailing newlines are trimmed so the reason reads as one message; the generic text is used
  // only when the script printed nothing.
  reason_ = output.empty() ? "`stick.sh " + args + "` failed" : output;
  while (!reason_.empty() && reason_.back() == '\n') reason_.pop_back();
  return false;
}

SlowStick::SlowStick(const std::filesystem::path& work, const std::string& kind, const std::string& rate, unsigned mib)
    : dir_(work / ("stick-" + kind)) {
  // When "check" fails, reason_ keeps its output and plugged_ stays false, so the destructor does
  // not unplug.
  if (!run("check")) return;
  plugged_ = run("plug '" + dir_.string() + "' " + kind + " " + rate + " " + std::to_string(mib));
  if (!plugged_) reason_ = "the stick could not be set up (loop devices or FUSE may be refused here): " + reason_;
}

SlowStick::~SlowStick() {
  if (plugged_) run("unplug '" + dir_.string() + "'");
}

bool SlowStick::pull() { return run("pull '" + dir_.string() + "'"); }
bool SlowStick::replug() { return run("replug '" + dir_.string() + "'"); }

}  // namespace quorvel::test
