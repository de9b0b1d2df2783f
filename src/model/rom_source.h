// How a wheel's ROM folders were found: its settings file, a RocketLauncher settings file, the
// path pattern learned from earlier wheels, or not at all.
#pragma once

namespace quorvel {

enum class RomSource { SystemIni, RocketLauncher, LearnedPattern, None };

}  // namespace quorvel
