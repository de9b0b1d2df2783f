// The soft limit on open files is raised to the hard one; run in a child process, since the
// limits are the whole process's and a lowered hard limit cannot be raised again.
#include "platform/open_file_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Runs `body` in a child with the limits `soft` and `hard`; the child's exit code: 0 when
// `body` held, 10 when the limits could not be set, else `body`'s code.
int in_child(rlim_t soft, rlim_t hard, int (*body)(rlim_t, rlim_t)) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit rl {soft, hard};
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(10);
    ::_exit(body(soft, hard));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

int raised_to_hard(rlim_t, rlim_t hard) {
  auto raised = raise_open_file_limit();
  if (!raised) return 1;
  if (raised->soft != hard || raised->hard != hard) return 2;
  auto now = open_file_limit();
  return now && now->soft == hard ? 0 : 3;
}

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardOne) {
  struct rlimit rl {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &rl), 0);
  const rlim_t hard = std::min<rlim_t>(rl.rlim_max, 4096);
  ASSERT_GE(hard, 64u);
  // A desktop's usual soft limit below a larger hard one; and one already at the hard limit.
  for (rlim_t soft : {rlim_t{32}, hard}) EXPECT_EQ(in_child(soft, hard, raised_to_hard), 0) << soft;
}

}  // namespace
}  // namespace quorvel
