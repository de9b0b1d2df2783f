// Test fixture builder for Velarro installations.
#include "support/installation_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <stdexcept>

namespace quorvel::test {
namespace fs = std::filesystem;

// The archive is opened with truncation, so an existing file is replaced. On any libzip error,
// fail discards the archive, so no partial file is written, and throws with libzip's message.
void write_zip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  fs::create_directories(file.parent_path());
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed for " + file.string());
  auto fail = [&](const std::string& what) {
    std::string msg = what + ": " + zip_strerror(za);
    zip_discard(za);
    throw std::runtime_error(msg);
  };
  for (const ZipEntry& e : entries) {
    // The buffers stay alive until zip_close below, so libzip need not copy them.
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    if (!src) fail("zip_source_buffer");
    zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive did not take the source when adding failed, so it is freed here before
      // throwing.
      zip_source_free(src);
      fail("zip_file_add " + e.name);
    }
    // The method is set for each entry; level 0 leaves libzip's default level.
    auto method = e.method == ZipMethod::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0) != 0) fail("compression");
    if (!e.password.empty()) {
      // Traditional PKWARE is used when the library can encrypt with it, and AES-256 otherwise.
      zip_uint16_t em = zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1) ? ZIP_EM_TRAD_PKWARE : ZIP_EM_AES_256;
      if (zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), em, e.password.c_str()) != 0)
        fail("encryption");
    }
  }
  if (entries.empty()) {
    // libzip writes no file for an archive without entries; write the bare end record.
    zip_discard(za);
    // The 22-byte record holds the signature and zero-filled counts, offsets and comment length,
    // which declare an empty archive.
    static const char eocd[22] = {'P', 'K', 5, 6};
    write_file(file, std::string_view(eocd, sizeof eocd));
    return;
  }
  // The file is written only here, which is why every entry's buffer must still be alive.
  if (zip_close(za) != 0) fail("zip_close");
}

// The empty-marker test matters because finding an empty string matches at 0, which would flip the
// file's first byte.
bool corrupt_bytes(const fs::path& file, std::string_view marker) {
  std::string bytes = read_file(file);
  auto at = bytes.find(marker);
  if (at == std::string::npos || marker.empty()) return false;
  // XOR with 0x20 changes one bit, so the byte always differs: 'a' (0x61) becomes 'A' (0x41).
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  write_file(file, bytes);
  return true;
}

// Single quotes pass through unchanged; main_menu_xml only ever puts values in double quotes.
std::string xml_attr_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// For example, {"A&B"} yields the line <game name="A&amp;B"/> between <menu> and </menu>.
std::string main_menu_xml(const std::vector<std::string>& wheels) {
  std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<menu>\n";
  for (const auto& w : wheels) xml += "  <game name=\"" + xml_attr_escape(w) + "\"/>\n";
  xml += "</menu>\n";
  return xml;
}

// root_ is temp/drive/Games/Velarro, created at once so that writes below it always have a root.
InstallationBuilder::InstallationBuilder() : root_(temp_.path() / "drive" / "Games" / "Velarro") {
  fs::create_directories(root_);
}

fs::path InstallationBuilder::main_menu_path() const {
  return root_ / "Databases" / "Main Menu" / "Main Menu.xml";
}

fs::path InstallationBuilder::main_menu(const std::vector<std::string>& wheels) {
  return main_menu_raw(main_menu_xml(wheels));
}

fs::path InstallationBuilder::main_menu_raw(std::string_view xml) {
  write_file(main_menu_path(), xml);
  return main_menu_path();
}

// The wheel becomes a path, so a name holding a separator gives nested folders.
fs::path InstallationBuilder::media_folder(std::string_view wheel) const { return root_ / "Media" / fs::path(wheel); }

fs::path InstallationBuilder::media_file(std::string_view wheel, const fs::path& rel, std::size_t size) {
  return file(media_folder(wheel) / rel, size);
}

fs::path InstallationBuilder::media_text(std::string_view wheel, const fs::path& rel, std::string_view text) {
  return text_file(media_folder(wheel) / rel, text);
}

fs::path InstallationBuilder::frontend_file(const fs::path& rel, std::size_t size) {
  return file(root_ / "Media" / "Frontend" / rel, size);
}

fs::path InstallationBuilder::main_menu_media_file(const fs::path& rel, std::size_t size) {
  return file(root_ / "Media" / "Main Menu" / rel, size);
}

fs::path InstallationBuilder::settings_ini(std::string_view settings_folder, std::string_view wheel,
                                           std::string_view rompath, std::string_view romextension) {
  // For example, ("Settings", "Arcade", "roms", "") writes Settings/Arcade.ini holding "[exe
  // info]\nrompath=roms\n".
  std::string text = "[exe info]\n";
  if (!rompath.empty()) text += "rompath=" + std::string(rompath) + "\n";
  if (!romextension.empty()) text += "romextension=" + std::string(romextension) + "\n";
  return settings_ini_raw(settings_folder, wheel, text);
}

fs::path InstallationBuilder::settings_ini_raw(std::string_view settings_folder, std::string_view wheel,
                                               std::string_view content) {
  return text_file(root_ / fs::path(settings_folder) / fs::path(std::string(wheel) + ".ini"), content);
}

// With the root at temp/drive/Games/Velarro, level 1 gives Games/RocketLauncher and level 2 gives
// drive/RocketLauncher. A negative count runs no step, which is the same as 0.
fs::path InstallationBuilder::launcher_folder(int levels_up) const {
  fs::path p = root_;
  for (int i = 0; i < levels_up; ++i) p = p.parent_path();
  return p / "RocketLauncher";
}

fs::path InstallationBuilder::rl_emulators_ini(int levels_up, std::string_view wheel, std::string_view rom_path) {
  return rl_emulators_ini_raw(levels_up, wheel, "[ROOT]\nEmu_Path=emu.exe\nRom_Path=" + std::string(rom_path) + "\n");
}

fs::path InstallationBuilder::rl_emulators_ini_raw(int levels_up, std::string_view wheel, std::string_view content) {
  return text_file(launcher_folder(levels_up) / "Settings" / fs::path(wheel) / "Emulators.ini", content);
}

fs::path InstallationBuilder::theme_zip(std::string_view wheel, std::string_view theme_xml) {
  return theme_zip(wheel, {ZipEntry{"theme.xml", std::string(theme_xml)}});
}

fs::path InstallationBuilder::theme_zip(std::string_view wheel, const std::vector<ZipEntry>& entries) {
  fs::path zip = media_folder(wheel) / "Themes" / "default.zip";
  write_zip(zip, entries);
  return zip;
}

fs::path InstallationBuilder::rom_folder(const fs::path& where, const std::vector<FileEntry>& files) {
  fs::path dir = folder(where);
  for (const FileEntry& f : files) file(dir / f.rel, f.size);
  return dir;
}

fs::path InstallationBuilder::file(const fs::path& where, std::size_t size) {
  // An absolute where replaces root_ when joined, so the file is written exactly there.
  fs::path p = root_ / where;
  write_sized_file(p, size);
  return p;
}

fs::path InstallationBuilder::text_file(const fs::path& where, std::string_view text) {
  fs::path p = root_ / where;
  write_file(p, text);
  return p;
}

fs::path InstallationBuilder::folder(const fs::path& where) {
  fs::path p = root_ / where;
  fs::create_directories(p);
  return p;
}

fs::path InstallationBuilder::symlink(const fs::path& target, const fs::path& link) {
  fs::path p = root_ / link;
  fs::create_directories(p.parent_path());
  // The target is stored exactly as given and is not resolved. Creating the link throws when
  // something already exists at p.
  fs::create_symlink(target, p);
  return p;
}

bool InstallationBuilder::make_unreadable(const fs::path& where) {
  fs::path p = root_ / where;
  // fs::permissions follows a link, but symlink_status does not: a link to a folder is tested by
  // open rather than opendir.
  fs::permissions(p, fs::perms::none, fs::perm_options::replace);
  if (fs::is_directory(fs::symlink_status(p))) {
    DIR* d = ::opendir(p.c_str());
    if (d) ::closedir(d);
    // True only when the folder can no longer be opened, which is not the case when the process
    // may read it anyway.
    return d == nullptr;
  }
  int fd = ::open(p.c_str(), O_RDONLY);
  if (fd >= 0) ::close(fd);
  return fd < 0;
}

}  // namespace quorvel::test
