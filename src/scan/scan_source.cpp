// Interim: the scan itself lands with the scan work.
#include "scan/scan_source.h"

namespace quorvel {

Result<ScanCache> scan_source(const std::filesystem::path&, const EventSink&) {
  return fail(AppError::other("the source scan is not built yet"));
}

}  // namespace quorvel
