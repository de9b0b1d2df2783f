// The product's page in the window host, as a person uses it: a right-click offers no way to
// reload or leave the page (on the wheel list no menu at all, in a text field the editing
// items), and the ROM picker's sort list is drawn in the page's dark look, not as a light native
// box (its snapshot is kept in artifacts/). Skipped while the build has no page to embed.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/page_assets.h"
#include "support/installation_builder.h"
#include "window_harness.h"

namespace quorvel {
namespace {

using test::PageResult;
using test::WindowHarness;

// What the web view was asked to show on the last right-click: the items WebKit offered before
// the host trimmed them.
struct MenuSeen {
  int count = 0;
  std::vector<WebKitContextMenuAction> offered;
};

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    out.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
  return out;
}

gboolean record_menu(GSignalInvocationHint*, guint n, const GValue* params, gpointer data) {
  auto* seen = static_cast<MenuSeen*>(data);
  if (n < 2) return TRUE;
  seen->offered = actions_of(WEBKIT_CONTEXT_MENU(g_value_get_object(&params[1])));
  seen->count++;
  return TRUE;
}

// Calls `fn` with every popup menu that is shown.
template <typename Fn>
void each_shown_menu(Fn fn) {
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* win = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(win) || !GTK_IS_BIN(win)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(win));
    if (child && GTK_IS_MENU(child)) fn(GTK_MENU(child));
  }
  g_list_free(all);
}

// The labels of the popup menus that are shown, or none.
std::vector<std::string> shown_menu_labels() {
  std::vector<std::string> labels;
  each_shown_menu([&](GtkMenu* menu) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    std::size_t before = labels.size();
    for (GList* i = items; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data) && !GTK_IS_SEPARATOR_MENU_ITEM(i->data)) {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
        labels.emplace_back(label ? label : "");
      }
    g_list_free(items);
    if (labels.size() == before) labels.emplace_back("(a menu without labels)");
  });
  return labels;
}

class WindowPage : public testing::Test {
 protected:
  void SetUp() override {
    if (embedded_page_assets().files.empty()) GTEST_SKIP() << "no page was built into this executable";
    inst.main_menu({"Arcade", "Bare"});
    inst.media_file("Arcade", "Images/Wheel/arcade.png", 50);
    inst.settings_ini("Settings", "Arcade", inst.rom_folder(inst.base() / "roms/Arcade", {{"a.zip", 10}, {"b.zip", 20}}).string());
    w = std::make_unique<WindowHarness>(nullptr, &embedded_page_assets());
    ASSERT_TRUE(w->open());
    // The source typed into its field and committed with Enter, as a person does.
    auto r = w->scan_source(inst.root().string());
    ASSERT_TRUE(r.ok) << r.value;
    ASSERT_EQ(r.value, 2);
  }

  // The middle of the first element that `selector` finds, in the view's pixels.
  std::pair<double, double> middle_of(const std::string& selector) {
    auto r = w->page("const b = document.querySelector(" + nlohmann::json(selector).dump() +
                     ").getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];");
    EXPECT_TRUE(r.ok) << r.value;
    if (!r.ok) return {0, 0};
    return {r.value[0].get<double>(), r.value[1].get<double>()};
  }

  // A right-click there: the press and release of the pointer's third button, handed to the web
  // view as GTK hands it the display's events.
  void right_click(std::pair<double, double> at) {
    GtkWidget* view = GTK_WIDGET(w->host().web_view());
    GdkWindow* win = gtk_widget_get_window(view);
    ASSERT_NE(win, nullptr);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* ev = gdk_event_new(type);
      ev->button.window = GDK_WINDOW(g_object_ref(win));
      ev->button.send_event = TRUE;
      ev->button.time = GDK_CURRENT_TIME;
      ev->button.x = at.first;
      ev->button.y = at.second;
      ev->button.button = 3;
      gdk_event_set_device(ev, pointer);
      int ox = 0, oy = 0;
      gdk_window_get_origin(win, &ox, &oy);
      ev->button.x_root = ox + at.first;
      ev->button.y_root = oy + at.second;
      gtk_widget_event(view, ev);
      gdk_event_free(ev);
    }
  }

  void TearDown() override {
    if (hook) g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), hook);
    w.reset();
  }

  test::InstallationBuilder inst;
  std::unique_ptr<WindowHarness> w;
  MenuSeen seen;
  gulong hook = 0;
};

TEST_F(WindowPage, RightClickOffersNoNavigationOnlyTheEditingItemsOfAField) {
  hook = g_signal_add_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0, record_menu, &seen, nullptr);

  right_click(middle_of(".list .row"));
  ASSERT_TRUE(w->run_until([&] { return seen.count == 1; }, 10)) << "the right-click did not reach the web view";
  // WebKit offers Reload there; the host leaves nothing, so no menu is shown.
  EXPECT_NE(std::find(seen.offered.begin(), seen.offered.end(), WEBKIT_CONTEXT_MENU_ACTION_RELOAD), seen.offered.end());
  w->run_until([] { return false; }, 1);
  EXPECT_EQ(shown_menu_labels(), std::vector<std::string>{});

  right_click(middle_of("input[data-scan-source]"));
  ASSERT_TRUE(w->run_until([&] { return seen.count == 2; }, 10));
  std::vector<std::string> labels;
  ASSERT_TRUE(w->run_until([&] { return !(labels = shown_menu_labels()).empty(); }, 10)) << "the field shows no menu";
  for (auto& l : labels) std::erase(l, '_');
  SCOPED_TRACE(testing::PrintToString(labels));
  for (const char* editing : {"Cut", "Copy", "Paste", "Select All"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), editing), labels.end()) << editing;
  for (const char* navigation : {"Back", "Forward", "Stop", "Reload"})
    EXPECT_EQ(std::find(labels.begin(), labels.end(), navigation), labels.end()) << navigation;
  each_shown_menu([](GtkMenu* menu) { gtk_menu_popdown(menu); });
}

// The page as the web view drew it, as a cairo image surface (null when it could not).
cairo_surface_t* snapshot(WindowHarness& w) {
  struct Pending {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } p;
  webkit_web_view_get_snapshot(
      w.host().web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        p->done = true;
      },
      &p);
  w.run_until([&] { return p.done; }, 10);
  return p.surface;
}

TEST_F(WindowPage, TheRomPickersSortListIsDrawnDark) {
  auto opened = w->page(R"(
    document.querySelector('.list .row .name').click();
    const open = () => [...document.querySelectorAll('aside button')].find((b) => b.textContent.includes('Open ROM Picker'));
    for (let i = 0; i < 300 && !open(); i++) await new Promise((r) => setTimeout(r, 10));
    open().click();
    for (let i = 0; i < 300 && !document.querySelector('.picker .cell'); i++) await new Promise((r) => setTimeout(r, 10));
    const s = document.querySelector('.picker select');
    const cs = getComputedStyle(s);
    const b = s.getBoundingClientRect();
    return {appearance: cs.webkitAppearance || cs.appearance, bg: cs.backgroundColor, color: cs.color,
            text: s.options[s.selectedIndex].text, rect: [b.left, b.top, b.width, b.height]};)");
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["appearance"], "none");
  EXPECT_EQ(opened.value["bg"], "rgb(58, 66, 80)");
  EXPECT_EQ(opened.value["color"], "rgb(214, 218, 224)");
  EXPECT_EQ(opened.value["text"], "Sort: Name A\u2192Z");

  // Let the page paint, then read the box back from what the web view drew.
  w->run_until([] { return false; }, 1);
  cairo_surface_t* shot = snapshot(*w);
  ASSERT_NE(shot, nullptr);
  namespace fs = std::filesystem;
  fs::create_directories(QUORVEL_ARTIFACTS);
  cairo_surface_write_to_png(shot, (fs::path(QUORVEL_ARTIFACTS) / "window-rom-picker.png").c_str());

  auto rect = opened.value["rect"];
  int x0 = rect[0].get<int>(), y0 = rect[1].get<int>(), width = rect[2].get<int>(), height = rect[3].get<int>();
  ASSERT_GT(width, 20);
  cairo_surface_flush(shot);
  unsigned char* data = cairo_image_surface_get_data(shot);
  int stride = cairo_image_surface_get_stride(shot);
  int light = 0, dark = 0, bright_text = 0, inside = 0;
  for (int y = y0 + 2; y < y0 + height - 2; ++y)
    for (int x = x0 + 2; x < x0 + width - 2; ++x) {
      const unsigned char* px = data + y * stride + x * 4;  // BGRA
      int lum = (px[2] * 3 + px[1] * 6 + px[0]) / 10;
      ++inside;
      if (lum > 200) ++light;
      if (lum < 90) ++dark;
      if (lum > 150) ++bright_text;
    }
  cairo_surface_destroy(shot);
  // Mostly the dark button colour, with light letters on it; a native box would be mostly white.
  EXPECT_GT(dark * 10, inside * 6) << "dark " << dark << " of " << inside;
  EXPECT_LT(light * 10, inside * 2) << "light " << light << " of " << inside;
  EXPECT_GT(bright_text, 0) << "no letters drawn";
}

}  // namespace
}  // namespace quorvel
