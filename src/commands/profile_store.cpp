// Profile folder, listing, save, load and delete.
#include "commands/profile_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>

#include "commands/floor_errors.h"
#include "commands/profile_json_reader.h"
#include "commands/profile_name.h"
#include "commands/selection_json.h"
#include "commands/whole_file.h"
#include "fs/replace_file.h"
#include "platform/environment.h"
#include "platform/text.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

Result<void> ensure_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error_result(io_error(dir, ec));
  return {};
}

// Only called with a checked name, which holds no separator.
fs::path profile_file(const fs::path& dir, std::string_view name) {
  return dir / (std::string(name) + ".json");
}

// The file that a write to `file` lands in: links followed to the file they name (which need not
// exist yet), so that a save keeps a linked profile a link. ELOOP for a loop of links.
std::expected<fs::path, int> link_target(const fs::path& file) {
  fs::path at = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return std::unexpected(ec.value());
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return std::unexpected(ELOOP);
}

// A regular file of this name in the folder goes (never a link or a folder of that name).
void remove_regular_file(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
}

// A rename would replace a file that the user may not write; a direct write would be refused.
int write_refusal(const fs::path& target) {
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT) return 0;
  return errno;
}

}  // namespace

Result<fs::path> profile_folder_for(const std::optional<std::string>& appdata) {
  if (!appdata || !is_valid_utf8(*appdata)) return error_result(AppError::other("APPDATA not set"));
  return fs::path(*appdata) / "Quorvel" / "profiles";
}

Result<fs::path> profiles_dir() {
  auto dir = profile_folder_for(env_var("APPDATA"));
  if (!dir) return dir;
  if (auto made = ensure_folder(*dir); !made) return error_result(std::move(made.error()));
  return dir;
}

std::optional<std::string> profile_name_of(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name.substr(dot + 1) != "json") return std::nullopt;
  std::string stem = lossy_utf8(file_name.substr(0, dot));
  if (stem.starts_with('.')) return std::nullopt;
  return stem;
}

Result<std::vector<std::string>> list_profiles(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return names;
  for (fs::directory_iterator it(dir, ec);; it.increment(ec)) {
    if (ec) return error_result(io_error(dir, ec));
    if (it == fs::directory_iterator()) break;
    std::error_code entry_ec;
    if (!fs::is_regular_file(fs::status(it->path(), entry_ec)) || entry_ec) continue;
    if (auto name = profile_name_of(it->path().filename().native())) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_profile_temporary(std::string_view file_name) {
  constexpr std::string_view prefix = ".qv-";
  if (!file_name.starts_with(prefix)) return false;
  std::string_view rest = file_name.substr(prefix.size());
  if (rest.size() > 5 && rest.ends_with(".json")) return true;
  return rest.size() == 32 && rest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void remove_profile_temporaries(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_profile_temporary(it->path().filename().native())) remove_regular_file(it->path());
  }
}

Result<void> save_profile(const fs::path& dir, std::string_view name, const Selection& sel) {
  if (auto valid = validate_profile_name(name); !valid) return valid;
  if (auto made = ensure_folder(dir); !made) return made;
  auto file = profile_file(dir, name);
  if (!path_is_representable(file)) return error_result(io_error(file, EINVAL));
  // What a save of this profile cut short by a stop left beside it (the write below replaces
  // its own temporary, which for a linked profile sits beside the file linked to).
  remove_regular_file(dir / temp_name_for(file.filename().native()));
  auto target = link_target(file);
  if (!target) return error_result(io_error(file, target.error()));
  if (int refused = write_refusal(*target)) return error_result(io_error(file, refused));
  // A hidden sibling renamed over the profile: a failed write leaves the earlier one whole.
  auto written = replace_with_text(*target, selection_to_pretty_json(sel));
  if (!written) return error_result(io_error(file, written.error().code));
  return {};
}

Result<Selection> load_profile(const fs::path& dir, std::string_view name) {
  if (auto valid = validate_profile_name(name); !valid) return error_result(std::move(valid.error()));
  auto file = profile_file(dir, name);
  auto bytes = read_profile_bytes(file);
  if (!bytes) return error_result(std::move(bytes.error()));
  auto sel = parse_profile_json(*bytes);
  if (!sel) return error_result(AppError::parse(display_text(file), std::move(sel.error())));
  return std::move(*sel);
}

Result<void> delete_profile(const fs::path& dir, std::string_view name) {
  if (auto valid = validate_profile_name(name); !valid) return valid;
  auto file = profile_file(dir, name);
  struct stat st {};
  // No profile to delete, whatever the reason the file cannot be seen.
  if (!path_is_representable(file) || ::stat(file.c_str(), &st) != 0) return {};
  // unlink ignores the file's own permissions, so a read-only profile goes too; a folder of
  // that name is refused (EISDIR) and stays.
  if (::unlink(file.c_str()) != 0) return error_result(io_error(file, errno));
  return {};
}

}  // namespace quorvel
