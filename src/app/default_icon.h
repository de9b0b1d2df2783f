// The window's default icon: a light-grey disc on black, 32 x 32 RGBA (the same image as
// icons/icon.ico).
#pragma once

#include "shell/app_context.h"

namespace quorvel {

WindowIcon default_window_icon();

}  // namespace quorvel
