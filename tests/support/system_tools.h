// The system's tools as the drive fixtures run them: a path quoted for the shell, whether a
// tool is installed, a command whose failure becomes the reason a test skips, a loop device.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::test {

std::string shell_quoted(const std::filesystem::path& p);
bool has_tool(const char* tool);
// Runs `command` through the shell: true when it succeeded; `output` gets what it printed
// (standard output and error).
bool run_command(const std::string& command, std::string& output);
// Runs `command` through the shell; on failure `reason` tells the command and its output.
bool run_tool(const std::string& command, std::string& reason);
// A free loop device attached to `file` ("/dev/loopN"), or "" when none could be set up.
std::string attach_loop_device(const std::filesystem::path& file);

}  // namespace quorvel::test
