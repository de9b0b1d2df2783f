// Native dialogs over GTK, answered from their "response" signal.
#include "shell/window/dialogs.h"

#include <memory>
#include <vector>

#include "platform/text.h"
#include "shell/command_args.h"

namespace quorvel {
namespace {

struct OpenOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
};

// Missing args, args that are not an object, or an absent or null options all give the defaults.
// Each key keeps its default when absent or null, and a wrong type is an error naming the key.
ArgResult<OpenOptions> read_open_options(const Invoke& call) {
  OpenOptions o;
  auto it = call.args.is_object() ? call.args.find("options") : call.args.end();
  if (!call.args.is_object() || it == call.args.end() || it->is_null()) return o;
  if (!it->is_object()) return std::unexpected(invalid_arg_error(call.cmd, "options", json_type_mismatch(*it, "struct OpenDialogOptions")));
  auto flag = [&](const char* key, bool& out) -> std::optional<ArgError> {
    auto v = it->find(key);
    if (v == it->end() || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) return invalid_arg_error(call.cmd, "options", std::string(key) + ": " + json_type_mismatch(*v, "a boolean"));
    out = v->get<bool>();
    return std::nullopt;
  };
  auto text = [&](const char* key, std::string& out) -> std::optional<ArgError> {
    auto v = it->find(key);
    if (v == it->end() || v->is_null()) return std::nullopt;
    if (!v->is_string()) return invalid_arg_error(call.cmd, "options", std::string(key) + ": " + json_type_mismatch(*v, "a string"));
    out = v->get<std::string>();
    return std::nullopt;
  };
  // All four readers run, in the listed order, before any error is checked, so the error reported
  // is that of the earliest failing key; {"multiple": "yes"} fails on multiple.
  for (auto err : {flag("directory", o.directory), flag("multiple", o.multiple), text("title", o.title),
                   text("defaultPath", o.default_path)})
    if (err) return std::unexpected(*err);
  return o;
}

// A chosen path as the page's JSON text; none when it is not valid Unicode (it could not be
// handed back unchanged).
std::optional<nlohmann::json> path_value(const char* filename) {
  // A null filename gives none as well.
  if (!filename || !is_valid_utf8(filename)) return std::nullopt;
  return nlohmann::json(filename);
}

struct PendingOpen {
  Invoke call;
  bool multiple;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The pending call, allocated in open_dialog, is owned here and freed when this returns.
  std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
  auto& reply = *pending->call.reply;
  // Cancel, closing the dialog, or any response other than accept resolves null.
  if (response != GTK_RESPONSE_ACCEPT) {
    reply.resolve("null");
  } else {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json chosen = nlohmann::json::array();
    bool readable = true;
    for (GSList* f = files; f; f = f->next) {
      auto v = path_value(static_cast<const char*>(f->data));
      if (!v) readable = false;
      else chosen.push_back(std::move(*v));
    }
    g_slist_free_full(files, g_free);
    // One unreadable path rejects the whole choice. With multiple, ["/a","/b"] is sent as that
    // array; without it, only the first path is sent, as a JSON string.
    if (!readable) reply.reject("the chosen path is not valid Unicode");
    else if (chosen.empty()) reply.resolve("null");
    else reply.resolve(pending->multiple ? chosen.dump() : chosen.front().dump());
  }
  // Releases the dialog created by gtk_file_chooser_native_new in open_dialog.
  g_object_unref(dialog);
}

struct PendingMessage {
  Invoke call;
};

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  std::unique_ptr<PendingMessage> pending(static_cast<PendingMessage*>(data));
  // The box is destroyed before the reply, whichever button or close ended it.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->call.reply->resolve("null");
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  // Any other kind, including none, gives an information box.
  return GTK_MESSAGE_INFO;
}

}  // namespace

void open_dialog(GtkWindow* parent, Invoke call) {
  auto options = read_open_options(call);
  if (!options) return call.reply->reject(options.error());
  auto action = options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty or absent title falls back by mode: a folder picker without a title is titled Select
  // Folder.
  std::string title = !options->title.empty() ? options->title : options->directory ? "Select Folder" : "Open File";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action,
                                                             options->directory ? "_Select" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options->multiple);
  // An empty default path leaves the starting folder to GTK.
  if (!options->default_path.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options->default_path.c_str());
  // From here on the reply is made in on_open_response, which takes ownership of this allocation.
  auto* pending = new PendingOpen{std::move(call), options->multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), pending);
  // Showing returns at once; the main loop goes on until the response arrives.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_dialog(GtkWindow* parent, Invoke call) {
  // Arguments are read in the order message, title, kind. The first that fails rejects the call,
  // and no box is made.
  auto message = arg_string(call, "message");
  if (!message) return call.reply->reject(message.error());
  auto title = arg_optional_string(call, "title");
  if (!title) return call.reply->reject(title.error());
  auto kind = arg_optional_string(call, "kind");
  if (!kind) return call.reply->reject(kind.error());

  // The message goes through %s so that percent signs in it are shown, not read as a format.
  GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          message_type(kind->value_or("info")), GTK_BUTTONS_OK, "%s",
                                          message->c_str());
  const char* window_title = parent ? gtk_window_get_title(parent) : nullptr;
  // The title is the given one, else the parent's title, else empty.
  gtk_window_set_title(GTK_WINDOW(box), title->has_value() ? (*title)->c_str() : window_title ? window_title : "");
  // The pending call is freed by on_message_response.
  g_signal_connect(box, "response", G_CALLBACK(on_message_response), new PendingMessage{std::move(call)});
  gtk_widget_show_all(box);
}

}  // namespace quorvel
