// Copy job against cp -r (followed by sync -f, as the job ends with the drive written back) and
// rsync -a, side by side on the same files: a fresh copy of many small files, a fresh copy of a
// few large files, and a rerun where every file is skipped.
// Usage: copy_bench [work folder] [small file count] [large GiB] [small|rerun|large|rerun-quorvel];
// prints one
// line per case. The generated source trees and the rerun's filled outputs stay in the work
// folder and are reused by the next run with the same sizes (delete the folder to free them).
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "copy_job/copy_engine.h"
#include "plan/copy_plan.h"
#include "plan/main_menu_list.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

class NullSink : public EventSink {
 public:
  void emit(std::string_view, std::string) const override {}
};

void write_filler(const fs::path& file, std::size_t size, std::mt19937_64& rng) {
  fs::create_directories(file.parent_path());
  std::string data(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

// A source installation with one wheel "Bench" whose media folder holds the files.
fs::path make_installation(const fs::path& root, const std::function<void(const fs::path& media)>& fill) {
  fs::create_directories(root / "Databases/Main Menu");
  std::ofstream(root / "Databases/Main Menu/Main Menu.xml") << render_main_menu_xml({"Bench"});
  fill(root / "Media/Bench");
  return root;
}

double seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", cmd);
    std::exit(1);
  }
}

std::string quoted(const fs::path& p) { return fmt::format("'{}'", p.string()); }

double last_plan_seconds = 0;
double last_job_seconds = 0;

CopySummary quorvel_copy(const fs::path& src, const fs::path& dst) {
  ScanResult scan;
  scan.vl_root = src;
  WheelScan w;
  w.name = "Bench";
  w.artwork_refs = {1, 2, 3, 4};
  scan.wheels.push_back(w);
  Selection sel;
  sel.global = SelGlobal::all(true);
  sel.wheels["Bench"].checked = true;
  fs::create_directories(dst);
  NullSink app;
  ProgressSink sink(app);
  Plan plan;
  last_plan_seconds = seconds([&] { plan = build_plan(scan, sel, dst); });
  CopySummary summary;
  last_job_seconds = seconds([&] {
    summary = run_copy(std::move(plan), false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink,
                       DeviceWaitPolicy{});
  });
  return summary;
}

// The line bench/run_all.sh gathers into its table.
void print_figure(std::string_view work, double quorvel_s, std::string_view anchor, double anchor_s, double target) {
  fmt::print("figure\t{}\t{:.4f}\t{}\t{:.4f}\t{}\n", work, quorvel_s, anchor, anchor_s, target);
}

// Best of `rounds` timings of each side, alternating which goes first.
void fresh_case(const char* label, const fs::path& work, const fs::path& src, double target, int rounds) {
  double best_cp = 1e9, best_q = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const fs::path cp_dst = work / "cp-out", q_dst = work / "q-fresh";
    fs::remove_all(cp_dst);
    fs::remove_all(q_dst);
    shell("sync");
    // The job ends with the destination's drive written back, so its anchor does too.
    auto run_cp = [&] {
      best_cp = std::min(best_cp, seconds([&] { shell("cp -r " + quoted(src) + " " + quoted(cp_dst) + " && sync -f " + quoted(cp_dst)); }));
    };
    auto run_q = [&] {
      best_q = std::min(best_q, seconds([&] {
                          auto s = quorvel_copy(src, q_dst);
                          if (!s.errors.empty()) fmt::print(stderr, "{} errors\n", s.errors.size());
                        }));
    };
    if (r % 2 == 0) { run_cp(); shell("sync"); run_q(); } else { run_q(); shell("sync"); run_cp(); }
  }
  fs::remove_all(work / "cp-out");
  fs::remove_all(work / "q-fresh");
  fmt::print("{:<34} quorvel {:7.3f} s   cp -r + sync -f {:7.3f} s   ratio {:.2f} (target <= {:.1f})\n", label, best_q,
             best_cp, best_q / best_cp, target);
  print_figure(label, best_q, "cp -r + sync -f", best_cp, target);
}

void rerun_case(const fs::path& work, const fs::path& src, int rounds) {
  const fs::path r_dst = work / "rsync-out", q_dst = work / "q-out";
  shell("rsync -a " + quoted(src) + "/ " + quoted(r_dst) + "/");
  quorvel_copy(src, q_dst);  // fills it unless full already
  double best_r = 1e9, best_q = 1e9, plan_part = 0, job_part = 0;
  for (int r = 0; r < rounds; ++r) {
    best_r = std::min(best_r, seconds([&] { shell("rsync -a " + quoted(src) + "/ " + quoted(r_dst) + "/"); }));
    const double q = seconds([&] {
      auto s = quorvel_copy(src, q_dst);
      if (s.copied_files != 0) fmt::print(stderr, "rerun copied {}\n", s.copied_files);
    });
    if (q < best_q) {
      best_q = q;
      plan_part = last_plan_seconds;
      job_part = last_job_seconds;
    }
  }
  fmt::print("{:<34} quorvel {:7.3f} s   rsync -a {:7.3f} s   ratio {:.2f} (target <= 0.5; planning {:.3f} s, job {:.3f} s)\n",
             "rerun, every file skipped", best_q, best_r, best_q / best_r, plan_part, job_part);
  print_figure("re-run, every file skipped, in the core", best_q, "rsync -a", best_r, 0.5);
}

// Only Quorvel's side of the rerun, for profilers: no child processes in the way.
void rerun_quorvel_only(const fs::path& work, const fs::path& src, int rounds) {
  const fs::path q_dst = work / "q-out";
  quorvel_copy(src, q_dst);
  for (int r = 0; r < rounds; ++r) {
    const double q = seconds([&] { quorvel_copy(src, q_dst); });
    fmt::print("quorvel rerun {:7.3f} s (planning {:.3f} s, job {:.3f} s)\n", q, last_plan_seconds, last_job_seconds);
  }
}

// Builds a source tree once; a later run with the same parameters reuses it.
fs::path cached_installation(const fs::path& root, const std::string& stamp,
                             const std::function<void(const fs::path& media)>& fill) {
  const fs::path done = root.string() + ".done";
  std::string have;
  if (std::ifstream in(done); in) std::getline(in, have);
  if (have == stamp && fs::is_directory(root)) return root;
  fs::remove_all(root);
  make_installation(root, fill);
  std::ofstream(done) << stamp << "\n";
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quorvel-copy-bench";
  const int small_count = argc > 2 ? std::atoi(argv[2]) : 20000;
  const double large_gib = argc > 3 ? std::atof(argv[3]) : 1.0;
  const std::string only = argc > 4 ? argv[4] : "";
  fs::create_directories(work);

  // Sizes spread evenly on a log scale between 4 KiB and 1 MiB; the same seed gives the same tree.
  auto small = [&] {
    return cached_installation(work / "small-src", fmt::format("small {}", small_count), [&](const fs::path& media) {
      std::mt19937_64 rng(42);
      std::uniform_real_distribution<double> exponent(12.0, 20.0);
      for (int i = 0; i < small_count; ++i) {
        auto size = static_cast<std::size_t>(std::pow(2.0, exponent(rng)));
        write_filler(media / fmt::format("Video/set{:03}/clip{:05}.mp4", i % 200, i), size, rng);
      }
    });
  };
  auto large = [&] {
    return cached_installation(work / "large-src", fmt::format("large {}", large_gib), [&](const fs::path& media) {
      std::mt19937_64 rng(43);
      const std::size_t each = static_cast<std::size_t>(large_gib * 1024 * 1024 * 1024 / 4);
      for (int i = 0; i < 4; ++i) write_filler(media / fmt::format("Themes/big{}.zip", i), each, rng);
    });
  };
  fmt::print("{} small files of 4 KiB to 1 MiB, 4 large files ({:.2f} GiB), up to {} workers\n", small_count,
             large_gib, std::min(parallelism_or(4), 4u));

  if (only.empty() || only == "small") fresh_case("fresh copy, small files", work, small(), 0.8, 3);
  if (only.empty() || only == "rerun") rerun_case(work, small(), 3);
  if (only == "rerun-quorvel") rerun_quorvel_only(work, small(), 5);
  if (only.empty() || only == "large") fresh_case("fresh copy, large files", work, large(), 1.1, 3);
}
