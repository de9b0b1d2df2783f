// bench/stick/stick.sh run with the test's folder.
#include "support/emulated_stick.h"

#include "support/system_tools.h"

namespace quorvel::test {
namespace {

// The script's path is fixed when the tests are built, from the source folder, so the tests find
// it wherever they run.
const std::string script = std::string(QUORVEL_SOURCE_DIR) + "/bench/stick/stick.sh";

}  // namespace

bool EmulatedStick::run(const std::string& args) {
  std::string output;
  if (run_command(shell_quoted(script) + " " + args, output)) return true;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // Trailing newlines are trimmed so that the reason reads as one message; when the script printed
  // nothing, the reason names the command that failed.
  reason_ = output.empty() ? "`stick.sh " + args + "` failed" : output;
  return false;
}

EmulatedStick::EmulatedStick(const std::filesystem::path& work, const std::string& kind, const StickSetup& setup)
    : kind_(kind), dir_(work / ("stick-" + kind)) {
  // A failed check leaves plugged_ false and keeps the check's own output as the reason, so the
  // destructor does not try to unplug.
  if (!run("check")) return;
  plugged_ = run("plug " + shell_quoted(dir_) + " " + kind + " " + setup.rate + " " + std::to_string(setup.mib) +
                 (setup.direct ? " direct" : ""));
  if (!plugged_) reason_ = "the stick could not be set up (loop devices or FUSE may be refused here): " + reason_;
}

EmulatedStick::~EmulatedStick() {
  // Unplugging only what was plugged; a stick that never came up has nothing to undo.
  if (plugged_) run("unplug " + shell_quoted(dir_));
}

bool EmulatedStick::pull() { return run("pull " + shell_quoted(dir_)); }
bool EmulatedStick::replug() { return run("replug " + shell_quoted(dir_)); }
bool EmulatedStick::remount() { return run("remount " + shell_quoted(dir_)); }

void EmulatedStick::stall() {
  // stalled_ turns true only when the script's stall succeeded, so resume sends its command only
  // after a real stall.
  if (!stalled_ && run("stall " + shell_quoted(dir_))) stalled_ = true;
}

void EmulatedStick::resume() {
  if (stalled_ && run("resume " + shell_quoted(dir_))) stalled_ = false;
}

}  // namespace quorvel::test
