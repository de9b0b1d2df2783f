// A copy job of 300,000 events (every file skipped) through the loopback host to readers of
// "/events" that fall behind: a reader that pauses gets every event in order and "finished",
// since the job waits for it instead of queueing; a reader that stops is dropped after the
// host's stall limit, and the job and the other readers go on. Memory stays bounded in both.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "commands/copy_supervisor.h"
#include "copy_job/copy_progress.h"
#include "shell/loopback_host.h"
#include "support/disk_backed_files.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t job_files = 300000;

// Every file is already there: the job's events are all "skipped".
class EverythingPresent : public test::DiskBackedFiles {
 public:
  CopyOutcome copy_file(const fs::path&, const fs::path&, const CopyContext&) const override { return CopySkipped{}; }
  std::optional<bool> ignores_letter_case(const HeldFolder&) const override { return false; }
};

// The process's peak resident memory since the last reset, in bytes.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::size_t peak_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// The payload bytes of "copy://progress" events published so far.
struct Published {
  std::atomic<std::size_t> bytes{0};
};

// A reader of "/events" on a raw socket: takes the chunked body apart, checks the ids, counts
// the job's events and finds "finished". `pause_at` events in, it stops reading for `pause`
// (forever when `stop` is set, until released).
class StreamReader {
 public:
  StreamReader(int port, const Published& published, std::size_t pause_at, std::chrono::milliseconds pause, bool stop)
      : published_(published), pause_at_(pause_at), pause_(pause), stop_(stop) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A fixed receive buffer (the system would grow it to tens of megabytes), well above a segment.
    int buffer = 256 << 10;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    const std::string ask = fmt::format("GET /events?token=t HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
    connected_ = connected_ && ::send(fd_, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size());
  }
  ~StreamReader() {
    release();
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  // Reads until the host closes the stream or "finished" arrives; `streaming` is true once the
  // response head is in.
  void run() {
    thread_ = std::thread([this] { read_all(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return streaming_ || ended_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void join() { thread_.join(); }

  bool connected() const { return connected_; }
  bool streaming() const { return streaming_; }
  std::size_t skipped = 0;
  bool finished = false;
  bool ids_in_order = true;
  bool closed_by_host = false;
  std::size_t most_behind = 0;  // payload bytes published but not yet read, at most

 private:
  void read_all() {
    std::string head;
    char buf[16384];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_by_host = n == 0;
        break;
      }
      std::string_view got(buf, static_cast<std::size_t>(n));
      if (!in_body_) {
        head.append(got);
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        in_body_ = true;
        {
          std::lock_guard lock(mutex_);
          streaming_ = head.starts_with("HTTP/1.1 200");
          changed_.notify_all();
        }
        got = std::string_view(head).substr(end + 4);
        dechunk(std::string(got));
      } else {
        dechunk(got);
      }
      if (finished) break;
      most_behind = std::max(most_behind, published_.bytes.load() - read_bytes_);
      if (!paused_ && skipped >= pause_at_) {
        paused_ = true;
        std::unique_lock lock(mutex_);
        if (stop_) changed_.wait(lock, [&] { return released_; });
        else changed_.wait_for(lock, pause_, [&] { return released_; });
      }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // The body's chunks ("size in hex CRLF data CRLF") joined and handed on as event-stream text.
  void dechunk(std::string_view in) {
    while (!in.empty()) {
      if (chunk_left_ == 0) {
        size_line_ += in.substr(0, in.find('\n') == std::string_view::npos ? in.size() : in.find('\n') + 1);
        in.remove_prefix(std::min(in.size(), in.find('\n') == std::string_view::npos ? in.size() : in.find('\n') + 1));
        if (!size_line_.ends_with('\n')) return;
        if (size_line_ != "\r\n") std::from_chars(size_line_.data(), size_line_.data() + size_line_.size(), chunk_left_, 16);
        size_line_.clear();
        continue;
      }
      const std::size_t n = std::min(chunk_left_, in.size());
      frames(in.substr(0, n));
      chunk_left_ -= n;
      in.remove_prefix(n);
    }
  }

  void frames(std::string_view text) {
    pending_ += text;
    std::size_t at = 0;
    for (std::size_t end; (end = pending_.find("\n\n", at)) != std::string::npos; at = end + 2)
      frame(std::string_view(pending_).substr(at, end - at));
    pending_.erase(0, at);
  }

  void frame(std::string_view f) {
    if (f.starts_with(":")) return;  // keep-alive
    std::uint64_t id = 0;
    std::from_chars(f.data() + 4, f.data() + f.size(), id);
    if (last_id_ != 0 && id != last_id_ + 1) ids_in_order = false;
    last_id_ = id;
    const std::size_t data = f.find("\ndata: ");
    if (data == std::string_view::npos) return;
    const std::string_view payload = f.substr(data + 7);
    read_bytes_ += payload.size();
    if (payload.starts_with(R"({"kind":"skipped")")) ++skipped;
    else if (payload.starts_with(R"({"kind":"finished")")) finished = true;
  }

  const Published& published_;
  const std::size_t pause_at_;
  const std::chrono::milliseconds pause_;
  const bool stop_;
  int fd_ = -1;
  bool connected_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool streaming_ = false, ended_ = false, released_ = false, paused_ = false, in_body_ = false;
  std::string size_line_, pending_;
  std::size_t chunk_left_ = 0, read_bytes_ = 0;
  std::uint64_t last_id_ = 0;
};

class SlowReader : public ::testing::Test {
 protected:
  void start_host(LoopbackLimits limits) {
    core = std::make_shared<ShellCore>();
    counting = core->events.subscribe([this](const std::string& event, const std::string& payload) {
      if (event == copy_progress_event) published.bytes += payload.size();
    });
    host = std::make_unique<LoopbackHost>(core, assets, [](Invoke) { return false; }, "t", limits);
    port = *host->bind(0);
    server = std::thread([this] { host->serve(); });
  }
  void TearDown() override {
    if (!host) return;
    host->stop();
    server.join();
  }

  // The job thread's whole body, as a start makes it, on a plan of 300,000 present files.
  void run_job() {
    const fs::path dest = tmp / "dest";
    fs::create_directories(dest);
    auto folders = std::make_shared<const PlanItem::Folders>(PlanItem::Folders{
        .src = (tmp / "src/ROMs/A collection of many small files/").string(),
        .dst = (dest / "ROMs/A collection of many small files/").string()});
    Plan plan;
    plan.reserve(job_files);
    for (std::size_t i = 0; i < job_files; ++i)
      plan.push_back({PlanItem::Copy{folders, fmt::format("software list entry {:06}.zip", i), 100}});
    CopyJobInput input{.app = AppHandle(core),
                       .plan = std::move(plan),
                       .device_roots = {tmp.path(), dest},
                       .log_path = dest / "Quorvel-1.log",
                       .cancel = std::make_shared<std::atomic<bool>>(false),
                       .files = &files};
    reset_peak_memory();
    const std::size_t before = peak_memory();
    std::thread(copy_supervisor, std::move(input)).join();
    grown = peak_memory() - before;
  }

  test::TempDir tmp;
  EverythingPresent files;
  AssetTable assets;
  std::shared_ptr<ShellCore> core;
  std::uint64_t counting = 0;
  Published published;
  std::unique_ptr<LoopbackHost> host;
  int port = 0;
  std::thread server;
  std::size_t grown = 0;  // peak memory during the job, past what the plan took
};

// The job's events take over 40 MB as payloads alone, and queued whole they took far more than
// that; what the host holds for a reader is a few megabytes (the backlog, the write in flight,
// the replay kept), and the sockets' buffers a few more. The job's own tables are part of it.
constexpr std::size_t memory_bound = 40u << 20;
constexpr std::size_t behind_bound = 12u << 20;

LoopbackLimits small_limits(std::chrono::milliseconds stall) {
  LoopbackLimits l;
  l.max_stream_backlog = 256u << 10;
  l.stream_replay = 256u << 10;
  l.stream_stall = stall;
  return l;
}

TEST_F(SlowReader, AReaderThatPausesGetsEveryEventAndFinished) {
  start_host(LoopbackLimits{});  // as the host runs
  StreamReader reader(port, published, job_files / 2, 2s, false);
  ASSERT_TRUE(reader.connected());
  reader.run();
  ASSERT_TRUE(reader.streaming());
  run_job();
  reader.join();
  EXPECT_TRUE(reader.finished);
  EXPECT_EQ(reader.skipped, job_files);
  EXPECT_TRUE(reader.ids_in_order);
  EXPECT_LT(reader.most_behind, behind_bound);
  EXPECT_LT(grown, memory_bound) << grown;
}

TEST_F(SlowReader, AReaderThatStopsIsDroppedAndTheJobGoesOn) {
  start_host(small_limits(1s));
  StreamReader stopped(port, published, 1000, 0ms, true);
  StreamReader keeps(port, published, job_files, 0ms, false);
  ASSERT_TRUE(stopped.connected() && keeps.connected());
  stopped.run();
  keeps.run();
  ASSERT_TRUE(stopped.streaming() && keeps.streaming());
  run_job();  // returns once "finished" is sent: the job did not wait for good
  keeps.join();
  EXPECT_TRUE(keeps.finished);
  EXPECT_EQ(keeps.skipped, job_files);
  EXPECT_TRUE(keeps.ids_in_order);
  // The stopped reader, read again, finds its stream closed by the host, short of the end.
  stopped.release();
  stopped.join();
  EXPECT_TRUE(stopped.closed_by_host);
  EXPECT_FALSE(stopped.finished);
  EXPECT_LT(stopped.skipped, job_files);
  EXPECT_LT(grown, memory_bound) << grown;
}

}  // namespace
}  // namespace quorvel
