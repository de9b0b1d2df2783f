// Running a piece of a test where permission bits bind: root reads every folder whatever its
// mode, so as root the body runs in a child process switched to the user nobody.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::test {

// The body's text, or none when the child could not run it. The fixture must be reachable by
// the other user: see open_tree_to_others.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

// Gives others read and traverse rights on `root` and everything below it (links untouched).
void open_tree_to_others(const std::filesystem::path& root);

}  // namespace quorvel::test
