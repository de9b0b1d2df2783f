// One small installation written two ways: with every name as the database and the settings
// name it, and drifted as installations made on Windows drift (the same files, their names in
// other letter case: the media folder, the settings file, the database, the ROM folders named
// in a settings file, a launcher file and the learned pattern, the theme, a settings folder,
// the add-wheels files). Both hold the same bytes under the same names but for letter case.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/installation_builder.h"

namespace quorvel::test {

struct DriftedInstallation {
  // Wheels in database order: MAME teaches the learned pattern <base>/ROMs/%s that finds Sega.
  static std::vector<std::string> wheels() { return {"MAME", "Nintendo 64", "Atari 2600", "Sega"}; }

  // Writes the installation at <base>/velarro, its outside ROM folders in <base>/ROMs; returns
  // the installation's root.
  static std::filesystem::path write(const std::filesystem::path& base, bool drifted) {
    namespace fs = std::filesystem;
    const auto name = [&](std::string_view exact, std::string_view other) { return std::string(drifted ? other : exact); };
    const fs::path root = base / "velarro";
    const auto write_text = [](const fs::path& file, std::string_view data) {
      std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    };
    const auto put = [&](const fs::path& file, std::size_t size) {
      fs::create_directories(file.parent_path());
      // Bytes told apart by the file's own name, so that a file copied to another's place shows.
      std::string data(size, static_cast<char>('a' + file.filename().native().size() % 26));
      if (!data.empty()) data.front() = static_cast<char>('A' + size % 26);
      write_text(file, data);
    };
    const auto text = [&](const fs::path& file, std::string_view data) {
      fs::create_directories(file.parent_path());
      write_text(file, data);
    };
    text(root / "Databases/Main Menu" / name("Main Menu.xml", "main menu.xml"), main_menu_xml(wheels()));
    put(root / "Databases" / name("Nintendo 64", "nintendo 64") / name("Nintendo 64.xml", "nintendo 64.xml"), 11);
    put(root / "Velarro.ini", 3);
    put(root / "Media" / name("Frontend", "frontend") / "Video/intro.mp4", 5);
    put(root / "Media/Main Menu/Images/Wheel" / name("Atari 2600.png", "Atari 2600.PNG"), 7);
    put(root / "Media/Main Menu/Video/MAME.mp4", 8);

    const fs::path n64 = root / "Media" / name("Nintendo 64", "nintendo 64");
    put(n64 / name("Images/Wheel", "images/wheel") / "game.png", 100);
    put(n64 / name("Video", "video") / "game.mp4", 200);
    put(n64 / name("Images", "images") / "Artwork3/game.png", 300);
    fs::create_directories(n64 / "Themes");
    write_zip(n64 / "Themes" / name("default.zip", "Default.zip"), {ZipEntry("theme.xml", "<Theme><artwork1/></Theme>")});
    put(root / "Media/MAME/Video/pacman.mp4", 50);

    text(root / "Settings" / name("Nintendo 64.ini", "NINTENDO 64.ini"),
         name("[exe info]\nrompath=..\\ROMs\\n64\nromextension=z64\n", "[exe info]\nrompath=..\\roms\\N64\nromextension=z64\n"));
    put(base / "ROMs/n64/n64a.z64", 1000);
    put(base / "ROMs/n64/n64b.z64", 2000);
    const fs::path windows = root / name("Settings_Windows", "Settings_windows");
    put(windows / "Global.ini", 9);
    text(windows / name("MAME.ini", "mame.ini"),
         name("[exe info]\nrompath=..\\ROMs\\MAME\n", "[exe info]\nrompath=..\\roms\\mame\n"));
    put(base / "ROMs/MAME/pacman.zip", 500);
    put(base / "ROMs/MAME/set/x.bin", 60);
    put(base / "ROMs" / name("Sega", "SEGA") / "sonic.md", 40);

    text(root / name("RocketLauncher/Settings/Atari 2600/Emulators.ini", "rocketlauncher/Settings/atari 2600/emulators.ini"),
         name("[ROOT]\nRom_Path=..\\ROMs\\atari\n", "[ROOT]\nRom_Path=..\\roms\\ATARI\n"));
    put(root / "ROMs/atari/pitfall.a26", 30);
    return root;
  }
};

}  // namespace quorvel::test
