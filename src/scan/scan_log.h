// The scan log "Quorvel-scan.log" in the temporary folder: one stamped line per step of a scan,
// each echoed to standard error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// The log's path, looked up afresh (the temporary folder may change while the program runs).
std::filesystem::path scan_log_path();

// Creates or truncates the log; a failure is ignored.
void reset_scan_log();

// Appends one line stamped with the seconds since the process's first log line and echoes it
// to standard error. Never fails; safe from any thread.
void write_scan_log(std::string_view message);

// "[" + seconds with three decimals right-aligned in 12 columns + "s] " + message + "\n".
std::string format_scan_log_line(double seconds, std::string_view message);

}  // namespace quorvel
