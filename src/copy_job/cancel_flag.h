// The cancel flag of a copy job: shared by the job's workers, the job slot of the commands and
// whoever cancels; raised once, never lowered.
#pragma once

#include <atomic>
#include <memory>

namespace quorvel {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace quorvel
