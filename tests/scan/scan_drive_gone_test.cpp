// A scan whose drive goes away while it walks (the emulated stick of bench/stick/stick.sh,
// pulled once Main Menu.xml is read, its mount kept) fails naming a folder of the installation
// and the drive's failure, rather than replying with the sizes of what it could still read. Skips with the reason where nbdkit, FUSE, loop devices or root
// are not available.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/fs_error.h"
#include "scan/scan_source.h"
#include "support/emulated_stick.h"
#include "support/installation_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Pulls the stick when the scan announces its wheels, before any wheel is walked.
class PullingSink : public test::RecordingSink {
 public:
  explicit PullingSink(test::EmulatedStick& stick) : stick_(stick) {}
  void emit(std::string_view event, std::string payload_json) const override {
    if (payload_json.find(R"("kind":"started")") != std::string::npos) pulled_ = stick_.pull();
    RecordingSink::emit(event, std::move(payload_json));
  }
  mutable bool pulled_ = false;

 private:
  test::EmulatedStick& stick_;
};

class ScanDriveGone : public ::testing::TestWithParam<const char*> {};

TEST_P(ScanDriveGone, FailsNamingTheFolderWhereTheDriveStoppedAnswering) {
  test::TempDir tmp;
  test::EmulatedStick stick(tmp.path(), GetParam(), {.direct = true});
  if (!stick.plugged()) GTEST_SKIP() << stick.reason();
  test::InstallationBuilder b;
  const fs::path root = stick.mount_point() / "Velarro";
  std::vector<std::string> wheels;
  for (int w = 0; w < 12; ++w) {
    const std::string name = fmt::format("Wheel{}", w);
    wheels.push_back(name);
    for (int f = 0; f < 6; ++f) b.media_file(name, fmt::format("Video/Game{}/clip{}.mp4", f, f), 4000);
    std::vector<test::FileEntry> roms;
    for (int f = 0; f < 20; ++f) roms.push_back({fmt::format("set{}/game{}.zip", f % 4, f), 6000});
    b.rom_folder(b.root() / "ROMs" / name, roms);
    b.settings_ini("Settings", name, (root / "ROMs" / name).string(), "zip");
  }
  b.main_menu(wheels);
  fs::copy(b.root(), root, fs::copy_options::recursive);
  ASSERT_TRUE(stick.remount()) << stick.reason();  // nothing of it cached: every walk reads the device

  PullingSink sink(stick);
  auto scanned = scan_source(root, sink);
  ASSERT_TRUE(sink.pulled_);
  ASSERT_FALSE(scanned) << "the scan of a pulled " << stick.name() << " stick replied with sizes";
  const auto* stopped = std::get_if<ScanError::DriveStopped>(&scanned.error().value);
  ASSERT_NE(stopped, nullptr) << "another failure than the drive's";
  EXPECT_TRUE(stopped->folder.native().starts_with(root.native())) << stopped->folder;
  EXPECT_TRUE(may_mean_drive_gone(stopped->code)) << stopped->code.message();
  // No "done": the scan did not end as one that measured everything.
  for (const auto& e : sink.payloads()) EXPECT_NE(e["kind"], "done");
}

INSTANTIATE_TEST_SUITE_P(Sticks, ScanDriveGone, ::testing::Values("ext4", "exfat"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quorvel
