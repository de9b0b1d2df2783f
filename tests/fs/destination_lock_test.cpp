// The lock that keeps two copies out of one destination: the same folder, one below or one
// above a held destination is refused; folders apart are not; a link reaches the folder it
// names; a process that dies lets its lock go.
#include "fs/destination_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

class DestinationLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"a/b/c", "a/b2", "x"}) fs::create_directories(tmp / d);
    fs::create_directory_symlink(tmp / "a/b", tmp / "link");
  }
  test::TempDir tmp;
};

TEST_F(DestinationLockTest, RefusesTheHeldFolderAndFoldersBelowOrAboveIt) {
  auto first = DestinationLock::take(tmp / "a/b");
  ASSERT_TRUE(first);
  EXPECT_GE(first->folders(), 4u);  // a/b, a, the test's folder and those above it
  struct Case {
    const char* folder;
    bool refused;
  } cases[] = {
      {"a/b", true}, {"a/b/c", true}, {"a", true}, {".", true}, {"link", true}, {"link/c", true},
      {"a/b2", false}, {"x", false},
  };
  for (const auto& c : cases) {
    auto second = DestinationLock::take(tmp / c.folder);
    EXPECT_EQ(!second.has_value(), c.refused) << c.folder;
  }
  // A folder to be made below these: refused only where it would lie inside the held one.
  EXPECT_TRUE(DestinationLock::writer_at_or_above(tmp / "a/b/c"));
  EXPECT_TRUE(DestinationLock::writer_at_or_above(tmp / "a/b"));
  EXPECT_FALSE(DestinationLock::writer_at_or_above(tmp / "a"));
  EXPECT_FALSE(DestinationLock::writer_at_or_above(tmp / "x"));

  first.reset();
  EXPECT_TRUE(DestinationLock::take(tmp / "a/b/c"));
  EXPECT_TRUE(DestinationLock::take(tmp / "a"));
}

TEST_F(DestinationLockTest, TwoFoldersApartAreHeldAtOnce) {
  auto one = DestinationLock::take(tmp / "a/b");
  auto two = DestinationLock::take(tmp / "a/b2");
  auto three = DestinationLock::take(tmp / "x");
  EXPECT_TRUE(one && two && three);
}

TEST_F(DestinationLockTest, AProcessThatDiesLetsItsLockGo) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = DestinationLock::take(tmp / "a/b");
    const char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(DestinationLock::take(tmp / "a/b"));
  EXPECT_FALSE(DestinationLock::take(tmp / "a/b/c"));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(DestinationLock::take(tmp / "a/b"));
}

TEST_F(DestinationLockTest, AFolderThatCannotBeOpenedIsNoRefusal) {
  auto lock = DestinationLock::take(tmp / "missing");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->folders(), 0u);
}

}  // namespace
}  // namespace quorvel
