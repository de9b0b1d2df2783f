// fork + setuid(nobody); the child's text comes back through a pipe.
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::test {

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  // A user other than root is already bound by permission bits, so the body runs here directly.
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(fds[0]);
    constexpr uid_t nobody = 65534;
    // The groups and the group must be dropped before setuid, because afterwards the process may
    // no longer change them; exit codes 3 and 4 both make the parent return none.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    std::string text = body();
    std::size_t off = 0;
    // The loop retries partial writes until the whole text is in the pipe.
    while (off < text.size()) {
      ssize_t n = ::write(fds[1], text.data() + off, text.size() - off);
      if (n <= 0) ::_exit(4);
      off += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent reads to EOF before waitpid, so a child whose text exceeds the pipe's buffer does
  // not block forever.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A killed child or any nonzero exit gives none, even if some text arrived.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

void open_tree_to_others(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  using fs::perms;
  std::error_code ec;
  // symlink_status keeps links untouched; folders gain read and traverse for group and others,
  // files gain read only, and existing bits stay.
  auto open_up = [&](const fs::path& p) {
    auto st = fs::symlink_status(p, ec);
    if (ec || fs::is_symlink(st)) return;
    perms add = fs::is_directory(st) ? (perms::others_read | perms::others_exec | perms::group_read | perms::group_exec)
                                     : (perms::others_read | perms::group_read);
    fs::permissions(p, add, fs::perm_options::add, ec);
  };
  // The root is opened up first, since the iterator does not yield it.
  open_up(root);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    open_up(it->path());
}

}  // namespace quorvel::test
