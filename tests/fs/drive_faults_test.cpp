// What a walk notes as a drive that stopped answering: only the codes that may mean it, the
// first one kept with its folder.
#include "fs/drive_faults.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorvel {
namespace {

TEST(DriveFaults, KeepsTheFirstFailureThatMayMeanTheDriveWentAway) {
  struct Case {
    int err;
    bool kept;
  } cases[] = {{EIO, true},     {ENXIO, true},   {ENODEV, true},  {ENOTCONN, true}, {ECONNABORTED, true},
               {ENOENT, false}, {EACCES, false}, {ENOTDIR, false}, {ELOOP, false},   {0, false}};
  for (const auto& c : cases) {
    DriveFaults faults;
    faults.note(c.err, "/stick/Media");
    EXPECT_EQ(faults.any(), c.kept) << c.err;
    EXPECT_EQ(faults.first().has_value(), c.kept) << c.err;
  }
  DriveFaults faults;
  faults.note(EACCES, "/stick/private");
  faults.note(EIO, "/stick/ROMs/MAME");
  faults.note(ENODEV, "/stick/Media");
  ASSERT_TRUE(faults.first());
  EXPECT_EQ(faults.first()->folder, "/stick/ROMs/MAME");
  EXPECT_EQ(faults.first()->code.value(), EIO);
}

}  // namespace
}  // namespace quorvel
