// Running the system's tools for the drive fixtures.
#include "support/system_tools.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace quorvel::test {

// The single quotes make a path with spaces reach the shell as one word.
std::string shell_quoted(const std::filesystem::path& p) { return fmt::format("'{}'", p.string()); }

bool has_tool(const char* tool) {
  // `command -v` exits with 0 only when the tool is found; its output is discarded.
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run_command(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    output = "cannot run " + command;
    return false;
  }
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), p)) output += buffer.data();
  // pclose returns the shell's wait status, so any nonzero exit or a signal counts as failure.
  return ::pclose(p) == 0;
}

bool run_tool(const std::string& command, std::string& reason) {
  std::string output;
  if (run_command(command, output)) return true;
  reason = "`" + command + "` failed (mounting may not be permitted here): " + output;
  return false;
}

std::string attach_loop_device(const std::filesystem::path& file) {
  std::string loop;
  const std::string command = "losetup -f --show " + shell_quoted(file);
  // Error output is discarded here so that the first line read is the device name; trailing
  // newline and blanks are trimmed, and a failure leaves "".
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  std::array<char, 128> line{};
  if (p && std::fgets(line.data(), line.size(), p)) loop = line.data();
  if (p) ::pclose(p);
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
  return loop;
}

}  // namespace quorvel::test
