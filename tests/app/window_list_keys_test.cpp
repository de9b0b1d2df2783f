// The product's wheel list in the window, driven by the keyboard as a person does: Tab and
// Shift+Tab, handed to the web view as GTK hands it key presses, go from the row holding the
// focus to the next and previous row of the list wherever the list is scrolled, into the list
// from its header and out of it past either end. Skipped while the build has no page to embed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/page_assets.h"
#include "support/installation_builder.h"
#include "window_harness.h"

namespace quorvel {
namespace {

using test::WindowHarness;

constexpr int kWheels = 300;

std::string wheel_name(int i) {
  std::string n = std::to_string(i);
  return "Wheel " + std::string(3 - n.size(), '0') + n;
}

class WindowListKeys : public testing::Test {
 protected:
  void SetUp() override {
    if (embedded_page_assets().files.empty()) GTEST_SKIP() << "no page was built into this executable";
    std::vector<std::string> names;
    for (int i = 0; i < kWheels; ++i) names.push_back(wheel_name(i));
    inst.main_menu(names);
    for (const auto& n : names) inst.media_file(n, "Images/Wheel/w.png", 10);
    w = std::make_unique<WindowHarness>(nullptr, &embedded_page_assets());
    ASSERT_TRUE(w->open());
    auto r = w->scan_source(inst.root().string());
    ASSERT_TRUE(r.ok) << r.value;
    ASSERT_GT(r.value.get<int>(), 0);
    gtk_widget_grab_focus(GTK_WIDGET(w->host().web_view()));
  }

  // One press and release of `keyval`, as the display hands them to the web view.
  void press(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    GtkWidget* view = GTK_WIDGET(w->host().web_view());
    GdkWindow* win = gtk_widget_get_window(view);
    ASSERT_NE(win, nullptr);
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* ev = gdk_event_new(type);
      ev->key.window = GDK_WINDOW(g_object_ref(win));
      ev->key.send_event = TRUE;
      ev->key.time = GDK_CURRENT_TIME;
      ev->key.keyval = keyval;
      ev->key.state = state;
      ev->key.hardware_keycode = count > 0 ? guint16(keys[0].keycode) : 0;
      gdk_event_set_device(ev, keyboard);
      gtk_widget_event(view, ev);
      gdk_event_free(ev);
    }
    g_free(keys);
  }

  // Runs `body` in the page after two frames, so that a key's effects are drawn.
  nlohmann::json after_frames(const std::string& body) {
    auto r = w->page("for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));" + body);
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }

  // Where the keyboard focus is: the wheel of its row (" box" on its check box), or what else.
  std::string focus() {
    return after_frames(R"(
      const el = document.activeElement;
      const r = el && el.closest('.list .row');
      if (r) return r.dataset.wheel + (el === r ? '' : ' box');
      return el ? (el.textContent || el.tagName).trim() : '(none)';)")
        .get<std::string>();
  }

  void scroll_list(const std::string& to) { after_frames("document.querySelector('.list .rows').scrollTop = " + to + "; return null;"); }

  test::InstallationBuilder inst;
  std::unique_ptr<WindowHarness> w;
};

TEST_F(WindowListKeys, TabGoesThroughTheRowsInListOrderWhereverTheListIsScrolled) {
  // Scrolled a step at a time, the rows' elements are filled in turn, so that some element's
  // next one in the page holds another wheel than the next row of the list: Tab from there.
  for (int i = 0; i < 15; ++i) scroll_list("document.querySelector('.list .rows').scrollTop + 150");
  auto found = after_frames(R"(
    const rows = [...document.querySelectorAll('.list .row')];
    const index = (el) => Number(el.dataset.wheel.slice(6));
    const el = rows.find((r) => {
      const next = r.nextElementSibling;
      return rows.some((o) => index(o) === index(r) + 1) && !(next && next.dataset.wheel && index(next) === index(r) + 1);
    });
    if (!el) return -1;
    el.querySelector('input').focus();
    return index(el);)");
  ASSERT_TRUE(found.is_number_integer());
  const int from = found.get<int>();
  ASSERT_GE(from, 0) << "every element stands before the next row's";
  ASSERT_LT(from, kWheels - 1);
  scroll_list("document.querySelector('.list .rows').scrollTop + 4000");
  press(GDK_KEY_Tab);
  EXPECT_EQ(focus(), wheel_name(from + 1));
  scroll_list("0");
  press(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(focus(), wheel_name(from) + " box");

  // From the Total header into the list: its first row, then back out to the header.
  after_frames(R"(
    [...document.querySelectorAll('.list .head .sortable')].find((e) => e.textContent.includes('Total')).focus();
    return null;)");
  scroll_list("3000");
  press(GDK_KEY_Tab);
  EXPECT_EQ(focus(), wheel_name(0));
  press(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(focus().rfind("Total", 0), 0u) << focus();

  // Past the last row's box the focus leaves the list for the drawer.
  scroll_list("1e9");
  after_frames(R"(
    const r = [...document.querySelectorAll('.list .row')].find((e) => e.dataset.wheel === 'Wheel 299');
    r.querySelector('input').focus();
    return null;)");
  scroll_list("0");
  press(GDK_KEY_Tab);
  EXPECT_TRUE(after_frames("return document.querySelector('.list').contains(document.activeElement);") == false) << focus();
}

}  // namespace
}  // namespace quorvel
