// Interim: the profile store lands with the selection work.
#include "commands/command_bodies.h"

namespace quorvel {

Outcome run_list_profiles() { return failed(AppError::other("profiles are not built yet")); }
Outcome run_save_profile(const std::string&, const Selection&) { return failed(AppError::other("profiles are not built yet")); }
Outcome run_load_profile(const std::string&) { return failed(AppError::other("profiles are not built yet")); }
Outcome run_delete_profile(const std::string&) { return failed(AppError::other("profiles are not built yet")); }

}  // namespace quorvel
