// Scan benchmark: generates (once) an installation of 220 wheels and about 302,000 small files,
// then in one run times the scan with a warm cache against `du -sb` over the same tree, on all
// cores and again with both pinned to cores 0 and 1, times the selection sizes with every wheel
// ticked, and reports the memory the kept scan takes.
//
//   bench_scan [folder]    (default: $TMPDIR/quorvel-bench)
#include <malloc.h>
#include <sched.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/command_bodies.h"
#include "commands/selection_sizes.h"
#include "model/ignore_error.h"
#include "scan/scan_source.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// With these counts the generated tree holds 301,920 files. That is 200 frontend images and 100
// main-menu wheel images, plus 498 media files for each of the 220 wheels (9 folders of 55, plus
// 3). It also holds 970 ROM files (950, plus 4 × 5) for each of the 198 wheels that own a ROM
// folder.
constexpr int kWheels = 220;
constexpr int kMediaPerFolder = 55;  // per media category folder
constexpr int kRomFiles = 950;       // files lying directly in each wheel's ROM folder
constexpr int kRomSubfolders = 4;    // plus a few multi-file sets in subfolders
constexpr int kFilesPerRomSubfolder = 5;

struct NullSink : EventSink {
  void emit(std::string_view, std::string) const override {}
};

// Writes at most 8192 bytes of 'q', and every size file_size_for gives (512 to 4095) fits, as do
// the 4096-byte parts. Unlike write_text, it needs the parent folder to exist already.
void write_bytes(const fs::path& p, std::size_t size) {
  static const std::string filler(8192, 'q');
  std::ofstream out(p, std::ios::binary);
  out.write(filler.data(), static_cast<std::streamsize>(std::min(size, filler.size())));
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A theme zip holding one theme.xml; the XML string is static because libzip reads a buffer source
// when the archive is closed, not when it is added.
void write_theme(const fs::path& zip_path) {
  int err = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  static const std::string xml = "<theme><artwork1/><artwork3 x=\"1\"/><video/></theme>";
  zip_source_t* src = zip_source_buffer(z, xml.data(), xml.size(), 0);
  zip_file_add(z, "theme.xml", src, ZIP_FL_OVERWRITE);
  zip_close(z);
}

std::string wheel_name(int i) { return fmt::format("System {:03d}", i); }
std::string game(int k) { return fmt::format("Game Title {:04d} (World)", k); }

// Spreads sizes over 512 to 4095 bytes: k = 1 gives 512 + 7919 % 3584 = 512 + 751 = 1263.
std::size_t file_size_for(int k) { return 512 + static_cast<std::size_t>((k * 7919) % 3584); }

// Returns the number of files written and records it in files.txt as its last step, so an
// interrupted generation leaves no files.txt and main generates again.
std::uint64_t generate(const fs::path& base) {
  fs::path root = base / "Velarro";
  std::uint64_t files = 0;
  std::string menu = "<?xml version=\"1.0\"?>\n<menu>\n";
  for (int i = 0; i < kWheels; ++i) menu += fmt::format("  <game name=\"{}\"/>\n", wheel_name(i));
  menu += "</menu>\n";
  write_text(root / "Databases/Main Menu/Main Menu.xml", menu);
  for (int k = 0; k < 200; ++k, ++files) {
    fs::create_directories(root / "Media/Frontend/Images");
    write_bytes(root / "Media/Frontend/Images" / fmt::format("f{}.png", k), file_size_for(k));
  }
  // Only the first 100 wheels get a main-menu wheel image.
  for (int k = 0; k < 100; ++k, ++files) {
    fs::create_directories(root / "Media/Main Menu/Images/Wheel");
    write_bytes(root / "Media/Main Menu/Images/Wheel" / fmt::format("{}.png", wheel_name(k)), file_size_for(k));
  }
  const std::vector<std::pair<std::string, std::string>> categories = {
      {"Images/Artwork1", "png"}, {"Images/Artwork2", "png"}, {"Images/Artwork3", "jpg"}, {"Images/Artwork4", "png"},
      {"Images/Wheel", "png"},    {"Images/Letters", "png"},  {"Video", "mp4"},           {"Themes", "zip"},
      {"Sound/Background Music", "mp3"}};
  for (int i = 0; i < kWheels; ++i) {
    std::string w = wheel_name(i);
    fs::path media = root / "Media" / w;
    for (const auto& [folder, ext] : categories) {
      fs::create_directories(media / folder);
      for (int k = 0; k < kMediaPerFolder; ++k, ++files)
        write_bytes(media / folder / fmt::format("{}.{}", game(k), ext), file_size_for(k + i));
    }
    fs::create_directories(media / "Video/Override Transitions");
    // The comma operator keeps each count on the line of the file it counts.
    write_bytes(media / "Video/Override Transitions/intro.mp4", 2048), ++files;
    write_bytes(media / "readme.txt", 100), ++files;
    write_theme(media / "Themes/default.zip"), ++files;

    // Every tenth wheel shares the ROM folder of the wheel before it.
    int owner = (i % 10 == 9) ? i - 1 : i;
    write_text(root / "Settings" / (w + ".ini"),
               fmt::format("[exe info]\nrompath=..\\Roms\\{}\nromextension=zip|7z\n", wheel_name(owner)));
    if (owner != i) continue;
    fs::path roms = base / "Roms" / w;
    fs::create_directories(roms);
    // k * 3 + i makes the sizes differ between wheels and from the media files.
    for (int k = 0; k < kRomFiles; ++k, ++files) write_bytes(roms / (game(k) + ".zip"), file_size_for(k * 3 + i));
    for (int s = 0; s < kRomSubfolders; ++s) {
      fs::path sub = roms / fmt::format("Set {}", s);
      fs::create_directories(sub);
      for (int k = 0; k < kFilesPerRomSubfolder; ++k, ++files) write_bytes(sub / fmt::format("part{}.bin", k), 4096);
    }
  }
  fs::create_directories(root / "Settings_Windows");
  write_text(base / "files.txt", std::to_string(files));
  return files;
}

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Upper middle for an even count; for 5 runs, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Five warm runs each of `du -sb` and the scan, taken in turn; the medians.
std::pair<std::vector<double>, std::vector<double>> du_and_scan_times(const fs::path& base, const EventSink& sink) {
  // The path is single-quoted for the shell, and du's output is thrown away, so only its running
  // time is taken.
  std::string du = fmt::format("du -sb '{}' > /dev/null", base.string());
  fs::path root = base / "Velarro";
  // Warm-up runs: only the cache they leave counts.
  ignore_error(std::system(du.c_str()), "the timed runs below fail the same way");
  ignore_error(scan_source(root, sink), "the timed runs below fail the same way");
  std::vector<double> du_times, scan_times;
  // du and the scan run in turn within each round, so both meet the cache in a like state; the raw
  // times are returned, and print_times takes the medians.
  for (int run = 0; run < 5; ++run) {
    du_times.push_back(seconds_of([&] { ignore_error(std::system(du.c_str()), "timed only"); }));
    scan_times.push_back(seconds_of([&] { ignore_error(scan_source(root, sink), "timed only; the kept scan is checked below"); }));
  }
  return {du_times, scan_times};
}

void print_times(const char* label, const std::vector<double>& du_times, const std::vector<double>& scan_times,
                 std::string_view figure_work, double target) {
  fmt::print("{}\n", label);
  fmt::print("  du -sb (warm):  median {:.3f} s  (runs: {:.3f})\n", median(du_times), fmt::join(du_times, ", "));
  fmt::print("  scan (warm):    median {:.3f} s  (runs: {:.3f})\n", median(scan_times), fmt::join(scan_times, ", "));
  fmt::print("  scan / du:      {:.2f}\n", median(scan_times) / median(du_times));
  // The line bench/run_all.sh gathers into its table.
  fmt::print("figure\t{}\t{:.4f}\tdu -sb\t{:.4f}\t{}\n", figure_work, median(scan_times), median(du_times), target);
}

// Runs this program again pinned to cores 0 and 1 (set before exec, so the pool sizes itself to
// them and du inherits them) for the two-core pair.
void run_pinned_pair(const fs::path& base) {
  // Flushed before fork so the lines printed so far come out before anything the child prints.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
    // Exit codes 2 (affinity failed) and 127 (exec failed) both reach the parent as a non-zero
    // status.
    if (::sched_setaffinity(0, sizeof set, &set) != 0) std::_Exit(2);
    ::execl("/proc/self/exe", "bench_scan", "--pinned", base.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fmt::print("two cores: the pinned run failed ({})\n", status);
}

}  // namespace

int main(int argc, char** argv) {
  // The pinned child times du and the scan on the two cores it inherited and prints that pair,
  // without generating or measuring anything else.
  if (argc > 2 && std::string_view(argv[1]) == "--pinned") {
    ::dup2(::open("/dev/null", O_WRONLY), 2);  // the scan log's echo
    NullSink sink;
    auto [du_times, scan_times] = du_and_scan_times(argv[2], sink);
    print_times("two cores (scan and du -sb both pinned to cores 0,1):", du_times, scan_times,
                "scan, both pinned to 2 cores", 1.0);
    return 0;
  }
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quorvel-bench";
  std::uint64_t files = 0;
  // files.txt exists only after a full generation, and the tree's size is fixed by the constants,
  // so nothing else is checked before reusing the tree.
  if (fs::exists(base / "files.txt")) {
    std::ifstream(base / "files.txt") >> files;
    fmt::print("installation: {} (reused, {} files)\n", base.string(), files);
  } else {
    double gen = seconds_of([&] { files = generate(base); });
    fmt::print("installation: {} (generated in {:.1f} s, {} files, {} wheels)\n", base.string(), gen, files, kWheels);
  }
  // The scan log echoes every line to stderr; keep the figures readable.
  std::fflush(stderr);
  // stderr is saved so it can be restored once the kept scan is measured; only the warm runs and
  // that scan are silenced.
  int saved_stderr = ::dup(2);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  ::dup2(fileno(devnull), 2);

  NullSink sink;
  fs::path root = base / "Velarro";
  auto [du_times, scan_times] = du_and_scan_times(base, sink);

  AppState state;
  // The heap difference across the scan and its move into the state's slot is what the kept
  // ScanCache holds.
  std::size_t heap_before = heap_in_use();
  auto kept = scan_source(root, sink);
  if (!kept) return 1;
  std::size_t wheels = kept->wheel_names.size();
  state.scan.with([&](KeptScan& slot) { slot = std::make_shared<const ScanCache>(std::move(*kept)); });
  std::size_t heap_kept = heap_in_use() - heap_before;
  ::dup2(saved_stderr, 2);

  // Peak usage is read here, after the scans and before the size timings; on Linux ru_maxrss is in
  // KiB, hence the division by 1024 for MiB below.
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);

  // Makes 200 calls per selection, timed in milliseconds; returns the median, the slowest and the
  // byte size of the last reply.
  auto time_sizes = [&](const Selection& sel) {
    ComputeBytesArgs args{sel};
    std::vector<double> t;
    std::size_t reply_size = 0;
    for (int i = 0; i < 200; ++i)
      t.push_back(seconds_of([&] { reply_size = run_compute_selection_sizes(args, state)->size(); }) * 1000);
    return std::tuple{median(t), *std::max_element(t.begin(), t.end()), reply_size};
  };
  // Every scanned wheel is ticked; the other two selections copy this one and add options.
  Selection all;
  state.scan.with([&](const KeptScan& slot) {
    for (const auto& w : slot->wheel_names) all.wheels[w].checked = true;
  });
  Selection with_roms = all;
  with_roms.options.only_media_with_roms = true;
  Selection heavy = all;
  heavy.options.only_media_with_roms = true;
  heavy.options.min_wheel_media = true;
  state.scan.with([&](const KeptScan& slot) {
    // Each ROM root is off by default, with every other file picked on in the index's iteration
    // order: the first, third, fifth and so on.
    for (const auto& [key, root_index] : slot->rom_roots) {
      RomFolderSel rec{false, {}};
      int k = 0;
      for (const auto& [name, bytes] : root_index.files)
        if (k++ % 2 == 0) rec.overrides[std::string(name)] = true;
      heavy.rom_folder_sel[key] = rec;
    }
  });
  auto [plain_median, plain_max, plain_size] = time_sizes(all);
  auto [roms_median, roms_max, roms_size] = time_sizes(with_roms);
  auto [heavy_median, heavy_max, heavy_size] = time_sizes(heavy);

  fmt::print("wheels scanned: {}\n", wheels);
  print_times(fmt::format("all cores ({} processors):", std::thread::hardware_concurrency()).c_str(), du_times,
              scan_times, "scan, all cores", 0.6);
  // The pinned child prints its own block here, between the all-core figures and the size timings.
  run_pinned_pair(base);
  fmt::print("selection sizes, every wheel ticked:                      median {:.3f} ms, max {:.3f} ms ({} bytes)\n",
             plain_median, plain_max, plain_size);
  fmt::print("  + only_media_with_roms:                                   median {:.3f} ms, max {:.3f} ms ({} bytes)\n",
             roms_median, roms_max, roms_size);
  fmt::print("  + only_media_with_roms, min_wheel_media, per-entry picks: median {:.3f} ms, max {:.3f} ms ({} bytes)\n",
             heavy_median, heavy_max, heavy_size);
  fmt::print("kept scan (heap held by the ScanCache): {:.1f} MiB\n", heap_kept / 1048576.0);
  fmt::print("process peak RSS: {:.1f} MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
