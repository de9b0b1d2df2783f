// The window host with the tests' page: the page loads through the page scheme with its types,
// the bridge object is there first, calls reach the dispatcher, events reach page callbacks,
// plugin names outside the grant table are refused, and the dialogs answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/installation_builder.h"
#include "support/temp_dir.h"
#include "window_harness.h"

namespace quorvel {
namespace {

using test::WindowHarness;

TEST(WindowHost, OpensWindowMainAndLoadsThePage) {
  WindowHarness w;
  ASSERT_TRUE(w.open());
  GtkWindow* win = w.host().window();
  EXPECT_STREQ(gtk_window_get_title(win), "Quorvel");
  int width = 0, height = 0;
  gtk_window_get_default_size(win, &width, &height);
  EXPECT_EQ(std::pair(width, height), std::pair(1200, 800));
  GdkPixbuf* icon = gtk_window_get_icon(win);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  // The page is served through the custom scheme at index.html, not from a file URI.
  EXPECT_STREQ(webkit_web_view_get_uri(w.host().web_view()), "quorvel://localhost/index.html");

  // The module ran (so it was served as a script), the stylesheet applied (served as CSS), and
  // the bridge object existed before the page's own script.
  auto r = w.page(R"(
    const mark = document.getElementById("mark");
    return {title: document.title, mark: mark && mark.textContent, loaded: window.__pageLoaded,
            color: mark && getComputedStyle(mark).backgroundColor,
            kinds: Object.keys(window.__QUORVEL__).sort()};)");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["title"], "Quorvel");
  EXPECT_EQ(r.value["mark"], "test page \u2713");
  // `__pageLoaded.bridge` is what the page's own script recorded about the bridge when it ran.
  EXPECT_EQ(r.value["loaded"]["bridge"], true);
  EXPECT_EQ(r.value["color"], "rgb(109, 214, 109)");
  // The keys are sorted in the page, so the comparison requires exactly these four bridge members,
  // in this order.
  EXPECT_EQ(r.value["kinds"], nlohmann::json({"invoke", "runCallback", "transformCallback", "unregisterCallback"}));

  // A missing asset answers with a 404 status rather than making fetch reject, so the body returns
  // a plain number.
  auto missing = w.page(R"(const r = await fetch("/assets/absent.js"); return r.status;)");
  EXPECT_EQ(missing.value, 404);
}

TEST(WindowHost, CoreCommandsReachTheDispatcher) {
  WindowHarness w;
  ASSERT_TRUE(w.open());
  test::TempDir dir;
  // The TempDir exists, so the command reports it as existing. `dump` turns the path into a quoted
  // JS literal.
  auto info = w.page("return await window.__QUORVEL__.invoke('cmd_get_dest_info', {dest: " +
                     nlohmann::json(dir.path().string()).dump() + "});");
  ASSERT_TRUE(info.ok) << info.value;
  EXPECT_EQ(info.value["exists"], true);
  EXPECT_TRUE(info.value["space"]["free_bytes"].is_number());

  // A task command answers from a runtime thread; its AppError arrives as the rejection.
  std::string absent = (dir / "absent").string();
  auto scan = w.page("return await window.__QUORVEL__.invoke('cmd_scan_source', {source: " +
                     nlohmann::json(absent).dump() + "});");
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.value, nlohmann::json({{"kind", "invalid_source"}, {"reason", "not a directory: " + absent}}));

  // The shell's own text errors: a missing argument, an unknown command.
  auto no_arg = w.page("return await window.__QUORVEL__.invoke('cmd_get_dest_info');");
  EXPECT_FALSE(no_arg.ok);
  ASSERT_TRUE(no_arg.value.is_string());
  EXPECT_THAT(no_arg.value.get<std::string>(), testing::HasSubstr("dest"));
  auto unknown = w.page("return await window.__QUORVEL__.invoke('cmd_nothing', {});");
  EXPECT_FALSE(unknown.ok);
  EXPECT_THAT(unknown.value.get<std::string>(), testing::HasSubstr("cmd_nothing"));
}

TEST(WindowHost, PluginNamesOutsideTheTableAreRefusedAndDoNothing) {
  WindowHarness w;
  ASSERT_TRUE(w.open());
  // Every name must be refused with a string that names it.
  for (auto name : {"plugin:window|close", "plugin:window|destroy", "plugin:window|set_size", "plugin:app|exit"}) {
    auto r = w.page(std::string("return await window.__QUORVEL__.invoke('") + name + "', {});");
    EXPECT_FALSE(r.ok) << name;
    ASSERT_TRUE(r.value.is_string()) << r.value;
    EXPECT_THAT(r.value.get<std::string>(), testing::HasSubstr(name));
  }
  // After the refusals the window still exists, is visible and keeps its width, so close, destroy
  // and set_size had no effect.
  EXPECT_NE(w.host().window(), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(w.host().window())));
  int width = 0, height = 0;
  gtk_window_get_size(w.host().window(), &width, &height);
  EXPECT_GE(width, 900);

  // Granted, but without a service in this host.
  auto save = w.page("return await window.__QUORVEL__.invoke('plugin:dialog|save', {});");
  EXPECT_FALSE(save.ok);
  EXPECT_THAT(save.value.get<std::string>(), testing::HasSubstr("plugin:dialog|save"));
}

// A test command that sends three "scan://progress" events from a runtime thread, then replies.
bool emit_progress(Invoke& call) {
  // Any other command returns false, so the harness passes it on to the dispatcher.
  if (call.cmd != "test_emit_progress") return false;
  call.app.spawn([call] {
    call.app.emit("scan://progress", R"({"kind":"started","total":2})");
    call.app.emit("scan://progress", R"({"kind":"wheel","name":"Sega \u00e9","index":0})");
    call.app.emit("copy://progress", R"({"kind":"started"})");
    call.app.emit("scan://progress", R"({"kind":"done"})");
    call.reply->resolve("null");
  });
  return true;
}

TEST(WindowHost, ListenDeliversEventPayloadsToThePageCallback) {
  WindowHarness w(emit_progress);
  ASSERT_TRUE(w.open());
  auto r = w.page(R"(
    const q = window.__QUORVEL__;
    const got = [];
    const handler = q.transformCallback((data) => got.push(data));
    const id = await q.invoke("plugin:event|listen", {event: "scan://progress", target: {kind: "Any"}, handler});
    await q.invoke("test_emit_progress", {});
    const before = got.length;
    await q.invoke("plugin:event|unlisten", {event: "scan://progress", eventId: id});
    q.unregisterCallback(handler);
    await q.invoke("test_emit_progress", {});
    return {id, got, before, after: got.length};)");
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_TRUE(r.value["id"].is_number());
  // Each delivered event carries the id that listen returned, so that id is spliced into the
  // expected objects.
  auto id = r.value["id"];
  // Every event sent before the reply reached the page before it, in order.
  EXPECT_EQ(r.value["before"], 3);
  // Unlisten and unregisterCallback together stop delivery, so the second emit adds nothing:
  // `after` stays equal to `before` at 3.
  EXPECT_EQ(r.value["after"], 3);
  EXPECT_EQ(r.value["got"], nlohmann::json::parse(R"([
    {"event": "scan://progress", "id": )" + id.dump() + R"(, "payload": {"kind": "started", "total": 2}},
    {"event": "scan://progress", "id": )" + id.dump() + R"(, "payload": {"kind": "wheel", "name": "Sega é", "index": 0}},
    {"event": "scan://progress", "id": )" + id.dump() + R"(, "payload": {"kind": "done"}}])"));
}

// A test command that sends {"count"} "copy://progress" events from a runtime thread, then replies.
bool emit_many(Invoke& call) {
  if (call.cmd != "test_emit_many") return false;
  call.app.spawn([call] {
    // A missing "count" gives 0 events, and then only the reply. Path i is "/d/ré<i>.zip", as the
    // page's order check expects.
    int count = call.args.value("count", 0);
    for (int i = 0; i < count; ++i)
      call.app.emit("copy://progress", R"({"kind":"skipped","path":"/d/r\u00e9)" + std::to_string(i) + R"(.zip","reason":"same_size"})");
    call.reply->resolve("null");
  });
  return true;
}

// A burst of events reaches the page whole and in order, a frame's worth per script evaluation
// (one page task each), and all of them before the reply that follows them.
TEST(WindowHost, ManyEventsReachThePageInOrderAFrameAtATime) {
  WindowHarness w(emit_many);
  ASSERT_TRUE(w.open());
  // `inTask` is reset in a microtask, so handler calls within one script evaluation count as one
  // task, and each new evaluation counts again.
  auto r = w.page(R"(
    const q = window.__QUORVEL__;
    const paths = [];
    let tasks = 0, inTask = false, first = 0, last = 0, odd = 0;
    const handler = q.transformCallback((data) => {
      if (!inTask) {
        inTask = true;
        tasks++;
        queueMicrotask(() => (inTask = false));
      }
      last = performance.now();
      if (!first) first = last;
      if (data.event !== "copy://progress" || data.payload.kind !== "skipped" || data.payload.reason !== "same_size") odd++;
      paths.push(data.payload.path);
    });
    await q.invoke("plugin:event|listen", {event: "copy://progress", target: {kind: "Any"}, handler});
    await q.invoke("test_emit_many", {count: 20000});
    const atReply = paths.length;
    let inOrder = true;
    for (let i = 0; i < paths.length; i++) if (paths[i] !== `/d/ré${i}.zip`) inOrder = false;
    return {atReply, inOrder, odd, tasks, ms: last - first};)");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["atReply"], 20000);
  EXPECT_EQ(r.value["inOrder"], true);
  EXPECT_EQ(r.value["odd"], 0);
  // Drains are a frame (16 ms) apart; the reply's own flush may add one more.
  double ms = r.value["ms"].get<double>();
  // Example: first-to-last events spanning 480 ms allow at most 480/16 + 2 = 32 tasks.
  EXPECT_LE(r.value["tasks"].get<int>(), static_cast<int>(ms / 16) + 2) << ms << " ms";
}

// A test command that sends one event whose text holds an apostrophe, backslashes, a line
// break and a character beyond ASCII, then replies.
bool emit_awkward(Invoke& call) {
  if (call.cmd != "test_emit_awkward") return false;
  call.app.emit("copy://progress", R"({"kind":"skipped","path":"O'Brien\\dir \\\\ d\u00e9j\u00e0\nvu","reason":"same_size"})");
  call.reply->resolve("null");
  return true;
}

TEST(WindowHost, EventTextsReachThePageAsSent) {
  WindowHarness w(emit_awkward);
  ASSERT_TRUE(w.open());
  auto r = w.page(R"(
    const q = window.__QUORVEL__;
    const got = [];
    const handler = q.transformCallback((data) => got.push(data.payload.path));
    await q.invoke("plugin:event|listen", {event: "copy://progress", target: {kind: "Any"}, handler});
    await q.invoke("test_emit_awkward", {});
    return got;)");
  ASSERT_TRUE(r.ok) << r.value;
  // The C++ literal holds that same decoded text: one backslash, two backslashes, then a newline.
  EXPECT_EQ(r.value, nlohmann::json::array({"O'Brien\\dir \\\\ d\u00e9j\u00e0\nvu"}));
}

// The real scan: its progress reaches the page's listener before the scan's reply does.
TEST(WindowHost, ScanProgressOfARealScanReachesThePage) {
  WindowHarness w;
  ASSERT_TRUE(w.open());
  test::InstallationBuilder install;
  // There are two menu entries and one media file under Arcade. The expected events name both
  // wheels in menu order between "started" and "done", and all of them arrive before the scan's
  // result.
  install.main_menu({"Arcade", "Sega Genesis"});
  install.media_file("Arcade", "Video/a.mp4", 10);
  auto r = w.page(R"(
    const q = window.__QUORVEL__;
    const got = [];
    const handler = q.transformCallback((data) => got.push(data));
    await q.invoke("plugin:event|listen", {event: "scan://progress", target: {kind: "Any"}, handler});
    const result = await q.invoke("cmd_scan_source", {source: )" + nlohmann::json(install.root().string()).dump() + R"(});
    return {events: got.map((e) => [e.event, e.payload.kind, e.payload.name ?? null]),
            wheels: result.wheels.map((x) => x.name)};)");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["wheels"], nlohmann::json({"Arcade", "Sega Genesis"}));
  EXPECT_EQ(r.value["events"], nlohmann::json::parse(R"([
    ["scan://progress", "started", null],
    ["scan://progress", "wheel", "Arcade"],
    ["scan://progress", "wheel", "Sega Genesis"],
    ["scan://progress", "done", null]])"));
}

TEST(WindowHost, AlertShowsAMessageBoxWithoutWaiting) {
  WindowHarness w;
  ASSERT_TRUE(w.open());
  // `alert` returns at once, so the body goes on to return "went on" while the box is still open.
  auto r = w.page(R"(alert("Scan failed\nnot a directory"); return "went on";)");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, "went on");
  GtkWidget* box = nullptr;
  // The box appears on a later loop iteration, so the test polls the visible toplevels for it.
  ASSERT_TRUE(w.run_until([&] { return (box = test::find_toplevel(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  EXPECT_STREQ(text, "Scan failed\nnot a directory");
  g_free(text);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Quorvel");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), w.host().window());
  // After the OK response the box must no longer be a visible toplevel.
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  EXPECT_TRUE(w.run_until([&] { return test::find_toplevel(GTK_TYPE_MESSAGE_DIALOG) == nullptr; }));
}

TEST(WindowHost, MessageAnswersWhenTheBoxCloses) {
  WindowHarness w;
  ASSERT_TRUE(w.open());
  // The invoke is left unawaited, so the body returns at once while the message box stays open.
  auto r = w.page(R"(
    window.__answered = false;
    window.__QUORVEL__.invoke("plugin:dialog|message", {message: "Done", title: "Copy", kind: "warning"})
      .then((v) => { window.__answered = {value: v}; });
    return true;)");
  ASSERT_TRUE(r.ok) << r.value;
  GtkWidget* box = nullptr;
  ASSERT_TRUE(w.run_until([&] { return (box = test::find_toplevel(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Copy");
  GtkMessageType type;
  g_object_get(box, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  // While the box is open the promise has not settled, so `__answered` is still false.
  EXPECT_EQ(w.page("return window.__answered;").value, false);
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  auto answered = w.page(R"(
    for (let i = 0; i < 200 && window.__answered === false; i++) await new Promise((r) => setTimeout(r, 10));
    return window.__answered;)");
  // The message command resolves with null once the box closes.
  EXPECT_EQ(answered.value, nlohmann::json({{"value", nullptr}}));

  auto no_message = w.page("return await window.__QUORVEL__.invoke('plugin:dialog|message', {});");
  EXPECT_FALSE(no_message.ok);
  EXPECT_THAT(no_message.value.get<std::string>(), testing::HasSubstr("message"));
}

// Starts "plugin:dialog|open" from the page and answers the folder chooser that appears.
test::PageResult pick_folder(WindowHarness& w, const std::function<void(GtkFileChooser*)>& answer) {
  // The body returns without awaiting the dialog. `__picked` is reset to undefined first, so the
  // later poll can tell "not answered yet" from a null answer.
  w.page(R"(
    window.__picked = undefined;
    window.__QUORVEL__.invoke("plugin:dialog|open", {options: {directory: true, multiple: false, title: "Source"}})
      .then((v) => { window.__picked = {ok: true, v}; }, (e) => { window.__picked = {ok: false, v: e}; });
    return null;)");
  GtkWidget* chooser = nullptr;
  if (!w.run_until([&] { return (chooser = test::find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; })) {
    ADD_FAILURE() << "no folder chooser appeared";
    // An empty PageResult (ok false) lets the caller's checks fail after the failure above has
    // been added.
    return {};
  }
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Source");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  answer(GTK_FILE_CHOOSER(chooser));
  // The outcome is polled for up to 500×10 ms after the chooser has been answered.
  return w.page(R"(
    for (let i = 0; i < 500 && window.__picked === undefined; i++) await new Promise((r) => setTimeout(r, 10));
    return window.__picked;)");
}

TEST(WindowHost, FolderPickerAnswersThePathOrNull) {
  WindowHarness w;
  ASSERT_TRUE(w.open());
  test::TempDir dir;
  std::filesystem::create_directories(dir / "Velarro Build");
  std::string folder = (dir / "Velarro Build").string();

  auto chosen = pick_folder(w, [&](GtkFileChooser* chooser) {
    gtk_file_chooser_set_filename(chooser, folder.c_str());
    // The chooser is given loop iterations until it reports the folder as its filename; only then
    // is it accepted.
    ASSERT_TRUE(w.run_until([&] {
      gchar* f = gtk_file_chooser_get_filename(chooser);
      bool there = f && folder == f;
      g_free(f);
      return there;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  });
  ASSERT_TRUE(chosen.ok) << chosen.value;
  EXPECT_EQ(chosen.value, nlohmann::json({{"ok", true}, {"v", folder}}));

  // Cancelling resolves with null rather than rejecting.
  auto cancelled = pick_folder(w, [](GtkFileChooser* chooser) { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL); });
  EXPECT_EQ(cancelled.value, nlohmann::json({{"ok", true}, {"v", nullptr}}));

  // A non-boolean `directory` option is refused with a text that names it.
  auto bad = w.page("return await window.__QUORVEL__.invoke('plugin:dialog|open', {options: {directory: 'yes'}});");
  EXPECT_FALSE(bad.ok);
  EXPECT_THAT(bad.value.get<std::string>(), testing::HasSubstr("directory"));
}

}  // namespace
}  // namespace quorvel
