// The dialog service of the window: the native folder (or file) picker behind
// "plugin:dialog|open" and the message box behind "plugin:dialog|message".
#pragma once

#include <gtk/gtk.h>

#include "shell/invoke.h"

namespace quorvel {

// Both answer when the dialog closes, on the main thread, without blocking the main loop.
// `parent` must outlive the dialog (it is the window "main").
void open_dialog(GtkWindow* parent, Invoke call);
void message_dialog(GtkWindow* parent, Invoke call);

}  // namespace quorvel
