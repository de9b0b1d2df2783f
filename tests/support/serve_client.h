// Talking to `quorvel --serve` from outside, as the page's bridge does: starting and stopping
// the process, calls on "/ipc", and a reader of the "/events" stream. Header only, for the
// process tests, which link cpp-httplib.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::test {

struct Served {
  pid_t pid = -1;
  int port = 0;
  std::string token;
  std::string line;  // the ready line as printed
};

// Starts the binary with `--serve --port 0` and the extra environment ("NAME=value"), without
// APPDATA unless given, and waits for its ready line. `in_child` runs in the new process just
// before the binary does (a user or limits of its own).
inline Served start_serve(const char* binary, const std::vector<std::string>& env,
                          const std::function<void()>& in_child = {}) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("APPDATA");
    ::dup2(out[1], 1);
    ::close(out[0]);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (in_child) in_child();
    ::execl(binary, binary, "--serve", "--port", "0", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  Served s;
  s.pid = pid;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') s.line += c;
  ::close(out[0]);
  std::smatch m;
  if (std::regex_match(s.line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-zA-Z]+))"))) {
    s.port = std::stoi(m[1]);
    s.token = m[2];
  }
  return s;
}

// Sends the signal and returns the exit code (128 + signal when it was killed).
inline int stop(const Served& s, int sig) {
  ::kill(s.pid, sig);
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct HostReply {
  bool ok = false;   // X-Quorvel-Result: ok
  std::string body;  // the reply's JSON text as the host sent it
  nlohmann::json value() const { return nlohmann::json::parse(body); }
};

// Calls on "/ipc" with the bearer token.
class HostClient {
 public:
  HostClient(int port, std::string token, int read_timeout_seconds = 120)
      : client_("127.0.0.1", port), token_(std::move(token)) {
    client_.set_read_timeout(read_timeout_seconds, 0);
  }

  HostReply call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
    auto r = client_.Post("/ipc", {{"Authorization", "Bearer " + token_}},
                          nlohmann::json({{"cmd", cmd}, {"args", args}}).dump(), "application/json");
    if (!r) return {false, "\"no reply\""};
    return {r->get_header_value("X-Quorvel-Result") == "ok", r->body};
  }

 private:
  httplib::Client client_;
  std::string token_;
};

struct HostEvent {
  std::string name;
  std::string text;     // the payload as sent, member order and all
  nlohmann::json data;  // the same, parsed
};

// Reads "/events" on its own thread and keeps every event in arrival order. The constructor
// returns once the stream is open, so that no event emitted afterwards is missed.
class EventStream {
 public:
  EventStream(int port, const std::string& token) : client_("127.0.0.1", port) {
    client_.set_read_timeout(3600, 0);
    reader_ = std::thread([this, token] {
      client_.Get(
          "/events", {{"Authorization", "Bearer " + token}},
          [this](const httplib::Response&) {
            std::lock_guard lock(lock_);
            open_ = true;
            changed_.notify_all();
            return true;
          },
          [this](const char* data, std::size_t length) {
            take(std::string_view(data, length));
            return true;
          });
      std::lock_guard lock(lock_);
      ended_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_ || ended_; });
  }
  ~EventStream() {
    client_.stop();
    reader_.join();
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  bool open() {
    std::lock_guard lock(lock_);
    return open_;
  }

  // Waits (at most `limit`) until `done` holds for the events so far; returns them.
  std::vector<HostEvent> wait_until(const std::function<bool(const std::vector<HostEvent>&)>& done,
                                    std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, limit, [&] { return ended_ || done(events_); });
    return events_;
  }

  // The events named `name`, in arrival order.
  std::vector<nlohmann::json> named(const std::string& name) {
    std::lock_guard lock(lock_);
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.data);
    return out;
  }

 private:
  // Frames are "event: NAME", "data: JSON" and a blank line; ": ..." lines are keep-alives.
  void take(std::string_view bytes) {
    std::lock_guard lock(lock_);
    buffer_ += bytes;
    for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos; buffer_.erase(0, end + 2)) {
      HostEvent event;
      bool has_data = false;
      std::size_t from = 0;
      while (from < end) {
        std::size_t eol = buffer_.find('\n', from);
        if (eol == std::string::npos || eol > end) eol = end;
        const std::string line = buffer_.substr(from, eol - from);
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) {
          event.text = line.substr(6);
          event.data = nlohmann::json::parse(event.text);
          has_data = true;
        }
        from = eol + 1;
      }
      if (has_data) events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  httplib::Client client_;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string buffer_;
  std::vector<HostEvent> events_;
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace quorvel::test
