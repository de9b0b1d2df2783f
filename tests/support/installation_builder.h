// Writes small Velarro installations into a temporary folder for tests: the main-menu database,
// media folders, settings and launcher INIs, theme archives, ROM folders, links and unreadable
// entries. Every method returns the path it wrote.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace quorvel::test {

enum class ZipMethod { store, deflate };

struct ZipEntry {
  ZipEntry(std::string name, std::string data, ZipMethod method = ZipMethod::deflate, std::string password = {})
      : name(std::move(name)), data(std::move(data)), method(method), password(std::move(password)) {}
  std::string name;
  std::string data;
  ZipMethod method = ZipMethod::deflate;
  std::string password;  // non-empty: the entry is encrypted (traditional PKWARE)
};

// Writes a ZIP archive holding `entries` in the given order (the central directory keeps it).
void write_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

// Flips one byte of `marker`'s first occurrence in the file, e.g. inside the data of a stored
// entry, so that the entry's CRC-32 no longer matches. Returns false when the marker is absent.
bool corrupt_bytes(const std::filesystem::path& file, std::string_view marker);

// Escapes & < > " for an attribute value.
std::string xml_attr_escape(std::string_view text);

// The main-menu text that lists `wheels` as <game name="..."/> elements.
std::string main_menu_xml(const std::vector<std::string>& wheels);

struct FileEntry {
  std::filesystem::path rel;
  std::size_t size = 1;
};

class InstallationBuilder {
 public:
  // The installation root lies two folders below the temporary folder, so that launcher
  // folders one and two levels above it stay inside the test's own space.
  InstallationBuilder();

  const std::filesystem::path& root() const { return root_; }
  // The whole temporary folder (the root's grandparent's parent): room for ROM folders and link
  // targets outside the installation.
  const std::filesystem::path& base() const { return temp_.path(); }

  // Databases/Main Menu/Main Menu.xml.
  std::filesystem::path main_menu_path() const;
  std::filesystem::path main_menu(const std::vector<std::string>& wheels);
  std::filesystem::path main_menu_raw(std::string_view xml);

  // Media/<wheel>/<rel>: a file of `size` filler bytes, or with the given text.
  std::filesystem::path media_file(std::string_view wheel, const std::filesystem::path& rel, std::size_t size = 1);
  std::filesystem::path media_text(std::string_view wheel, const std::filesystem::path& rel, std::string_view text);
  std::filesystem::path media_folder(std::string_view wheel) const;
  // Media/Frontend/<rel> and Media/Main Menu/<rel>.
  std::filesystem::path frontend_file(const std::filesystem::path& rel, std::size_t size = 1);
  std::filesystem::path main_menu_media_file(const std::filesystem::path& rel, std::size_t size = 1);

  // <settings_folder>/<wheel>.ini with an [exe info] section; an empty value leaves its key out.
  std::filesystem::path settings_ini(std::string_view settings_folder, std::string_view wheel,
                                     std::string_view rompath, std::string_view romextension = {});
  std::filesystem::path settings_ini_raw(std::string_view settings_folder, std::string_view wheel,
                                         std::string_view content);

  // The RocketLauncher folder inside the root (0), beside it in the parent (1) or in the
  // grandparent (2), as a plain path without ".." parts.
  std::filesystem::path launcher_folder(int levels_up) const;
  // <launcher>/Settings/<wheel>/Emulators.ini with a [ROOT] section and a Rom_Path line.
  std::filesystem::path rl_emulators_ini(int levels_up, std::string_view wheel, std::string_view rom_path);
  std::filesystem::path rl_emulators_ini_raw(int levels_up, std::string_view wheel, std::string_view content);

  // Media/<wheel>/Themes/default.zip holding one root entry theme.xml, or the given entries.
  std::filesystem::path theme_zip(std::string_view wheel, std::string_view theme_xml);
  std::filesystem::path theme_zip(std::string_view wheel, const std::vector<ZipEntry>& entries);

  // A folder (relative paths are taken below the root, absolute ones as they are) holding the
  // listed files (relative to the folder; sub-folders are created).
  std::filesystem::path rom_folder(const std::filesystem::path& where, const std::vector<FileEntry>& files = {});

  std::filesystem::path file(const std::filesystem::path& where, std::size_t size = 1);
  std::filesystem::path text_file(const std::filesystem::path& where, std::string_view text);
  std::filesystem::path folder(const std::filesystem::path& where);
  // A symbolic link at `link` (below the root unless absolute) pointing to `target`, written as
  // given: an absolute target, or one relative to the link's folder.
  std::filesystem::path symlink(const std::filesystem::path& target, const std::filesystem::path& link);

  // Removes every permission of the file or folder. Returns whether reading it is actually
  // refused now (a test running with administrator rights can read it all the same).
  bool make_unreadable(const std::filesystem::path& where);

  std::filesystem::path at(const std::filesystem::path& where) const { return root_ / where; }

 private:
  TempDir temp_;
  std::filesystem::path root_;
};

}  // namespace quorvel::test
