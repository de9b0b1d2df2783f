// Wire names of the AppError variants.
#include "model/app_error.h"

namespace quorvel {

const char* AppError::kind() const {
  static constexpr const char* names[] = {"io", "parse", "invalid_source", "invalid_destination",
                                          "job_already_running", "other"};
  return names[value.index()];
}

}  // namespace quorvel
