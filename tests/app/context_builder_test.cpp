// The context builder: identity, window "main", package information, icon, grants and the
// page files handed in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/context_builder.h"
#include "support/test_page.h"

namespace quorvel {
namespace {

TEST(AppContext, HoldsTheProgramsIdentityAndPackage) {
  // Every field checked is a fixed value of the built context. .value() throws, failing the test,
  // if building fails.
  AppContext c = build_app_context(test_page_assets()).value();
  EXPECT_EQ(c.config.product_name, "Quorvel");
  EXPECT_EQ(c.config.version, "0.1.0");
  EXPECT_EQ(c.config.identifier, "com.dorvik.quorvel");
  EXPECT_EQ(c.config.frontend_dist, "../dist");
  EXPECT_EQ(c.config.icons, std::vector<std::string>{"icons/icon.ico"});
  EXPECT_EQ(c.config.webview_install, WebviewInstallMode::download_bootstrapper);
  EXPECT_FALSE(c.config.content_security_policy);

  EXPECT_EQ(c.package.name, "Quorvel");
  // The version text "0.1.0" is read as three numbers with both trailing texts empty.
  EXPECT_EQ(c.package.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(c.package.authors, "");
  EXPECT_EQ(c.package.description, "");
  EXPECT_EQ(c.package.package_name, "quorvel");
}

TEST(AppContext, ConfiguresTheOneWindowMain) {
  AppContext c = build_app_context(test_page_assets()).value();
  // Exactly one window is configured, and find_window looks it up by label; an unknown label gives
  // null.
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowConfig* w = find_window(c, "main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->page, "index.html");
  EXPECT_EQ(w->title, "Quorvel");
  EXPECT_EQ(std::pair(w->width, w->height), std::pair(1200, 800));
  EXPECT_EQ(std::pair(w->min_width, w->min_height), std::pair(900, 600));
  EXPECT_FALSE(w->max_width);
  EXPECT_FALSE(w->max_height);
  EXPECT_FALSE(w->center);
  EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable && w->decorations);
  EXPECT_TRUE(w->visible && w->focus && w->shadow && w->drag_drop);
  EXPECT_FALSE(w->maximized || w->fullscreen || w->always_on_top || w->always_on_bottom || w->skip_taskbar ||
               w->transparent || w->zoom_hotkeys);
  EXPECT_EQ(find_window(c, "other"), nullptr);
}

TEST(AppContext, KeepsThePageFilesAndGrantsAsHandedIn) {
  const AssetTable& page = test_page_assets();
  AppContext c = build_app_context(page).value();
  // Equal data pointers show the context refers to the same file table, not a copy of it.
  EXPECT_EQ(c.assets.files.data(), page.files.data());
  EXPECT_EQ(c.assets.files.size(), page.files.size());
  EXPECT_EQ(c.assets.script_csp_hash, page.script_csp_hash);
  EXPECT_TRUE(c.assets.page_hashes.empty());
  // Adding or removing a granted command changes this count.
  EXPECT_EQ(c.allowed_commands.size(), 95u);
}

TEST(AppContext, MalformedVersionIsFatal) {
  auto malformed = build_app_context_from(ContextTexts{"0.1"}, test_page_assets());
  ASSERT_FALSE(malformed);
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the rest of the message
  // is not fixed here.
  EXPECT_EQ(malformed.error().message.rfind("invalid version \"0.1\": ", 0), 0u) << malformed.error().message;
  // The same call with a well-formed version succeeds, so only the version text made the first
  // call fail.
  EXPECT_TRUE(build_app_context_from(ContextTexts{"0.1.0"}, test_page_assets()));
}

// The icon: a centred light-grey disc about 23 px across on opaque black, 438 grey pixels.
TEST(AppContext, DefaultIconIsTheGreyDisc) {
  // An empty asset table still yields the icon, so the icon does not come from the page files.
  WindowIcon icon = build_app_context({}).value().icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  int grey = 0, black = 0, other = 0;
  int min_x = 32, max_x = -1, min_y = 32, max_y = -1;
  for (unsigned i = 0; i < 1024; ++i) {
    const unsigned char* p = &icon.rgba[i * 4];
    EXPECT_EQ(p[3], 255);
    if (p[0] == 0xC0 && p[1] == 0xC0 && p[2] == 0xC0) {
      ++grey;
      int x = i % 32, y = i / 32;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    } else if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++black;
    else ++other;
  }
  // 438 + 586 = 1024, so every pixel is grey or black and none is blended.
  EXPECT_EQ(grey, 438);
  EXPECT_EQ(black, 586);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(max_x - min_x + 1, 23);
  EXPECT_NEAR(max_y - min_y + 1, 23, 1);
  // min_x + max_x = 32 puts the disc's middle at x = 16, and with 23 columns that is 5 to 27. Rows
  // get a tolerance of one.
  EXPECT_EQ(min_x + max_x, 32);  // centred on the 32-px square
  EXPECT_NEAR(min_y + max_y, 31, 1);
}

// icons/icon.ico: one 32 x 32 image of 16 colours (4 bits a pixel) that shows the same pixels.
TEST(AppContext, IconFileHoldsTheSameImage) {
  // The file is found relative to this source file: two folders up, then icons/icon.ico.
  auto file = std::filesystem::path(__FILE__).parent_path() / "../../icons/icon.ico";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::string ico((std::istreambuf_iterator<char>(in)), {});
  auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(ico.at(at)); };
  auto u16 = [&](std::size_t at) { return u8(at) | u8(at + 1) << 8; };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };

  ASSERT_GE(ico.size(), 22u);
  // ICO header: reserved 0, then the type, then the image count. The one directory entry follows
  // at 6, with its bit count at 12, data size at 14 and data offset at 18, all little-endian.
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 1);  // icon
  ASSERT_EQ(u16(4), 1);  // one image
  EXPECT_EQ(u8(6), 32);
  EXPECT_EQ(u8(7), 32);
  EXPECT_EQ(u8(8), 16);    // colours
  EXPECT_EQ(u16(12), 4);   // bits per pixel
  std::size_t bmp = u32(18);
  // The image data runs from its offset to the end of the file.
  ASSERT_EQ(bmp + u32(14), ico.size());
  // A 40-byte bitmap info header opens the data.
  EXPECT_EQ(u32(bmp), 40u);
  EXPECT_EQ(u32(bmp + 4), 32u);
  EXPECT_EQ(u32(bmp + 8), 64u);  // image and mask
  EXPECT_EQ(u16(bmp + 14), 4);
  EXPECT_EQ(u32(bmp + 16), 0u);  // uncompressed
  // After the header come 16 palette entries of 4 bytes, then 32 rows of 16 bytes (32 pixels at 4
  // bits each), then a 1-bit mask of 32 rows of 4 bytes, which must end the file.
  std::size_t palette = bmp + 40, pixels = palette + 16 * 4, mask = pixels + 32 * 16;
  ASSERT_EQ(mask + 32 * 4, ico.size());

  WindowIcon icon = build_app_context({}).value().icon;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      std::size_t row = 31 - y;  // rows are stored bottom-up
      unsigned char byte = u8(pixels + row * 16 + x / 2);
      // Two pixels share a byte, with the even x in the high half.
      unsigned index = x % 2 == 0 ? byte >> 4 : byte & 0x0f;
      const unsigned char* rgb = &icon.rgba[(y * 32 + x) * 4];
      // palette entries are blue, green, red, reserved
      ASSERT_EQ(u8(palette + index * 4 + 2), rgb[0]) << x << "," << y;
      ASSERT_EQ(u8(palette + index * 4 + 1), rgb[1]) << x << "," << y;
      ASSERT_EQ(u8(palette + index * 4 + 0), rgb[2]) << x << "," << y;
      // Mask bits run from the most significant bit, and 0 means the pixel shows.
      EXPECT_EQ(u8(mask + row * 4 + x / 8) >> (7 - x % 8) & 1, 0) << "transparent at " << x << "," << y;
    }
}

}  // namespace
}  // namespace quorvel
