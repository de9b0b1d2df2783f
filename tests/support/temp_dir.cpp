// Temporary folders for tests.
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::test {

TempDir::TempDir() {
  // temp_directory_path honours TMPDIR, so a ScopedTempFolder alive at this point decides where
  // the folder goes; mkdtemp fills in the X's in place.
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may remove permissions to provoke errors; give them back so the folder can go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Owner rights are added to a folder before the iterator descends into it, so a folder a test
    // locked can still be entered and emptied; links are skipped so that nothing outside the tree
    // is changed.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The iterator never yields the root itself, so the root's rights are restored separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // Errors go to ec so that the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // This single check also catches a file that could not be opened.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_sized_file(const std::filesystem::path& file, std::size_t size) {
  write_file(file, std::string(size, 'q'));
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives no characters, so the result is "".
  s << in.rdbuf();
  return s.str();
}

}  // namespace quorvel::test
