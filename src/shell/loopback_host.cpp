// HTTP implementation of the shell on loopback (cpp-httplib).
#include "shell/loopback_host.h"

#include <sys/random.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "platform/environment.h"

namespace quorvel {
namespace {

constexpr const char* cookie_name = "quorvel_session";

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string cookie_value(const std::string& header, std::string_view name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    pos = end + 1;
  }
  return {};
}

// Reply channel that hands the one reply to the waiting HTTP request.
class PromiseReply : public ReplyChannel {
 public:
  std::future<std::pair<bool, std::string>> future() { return promise_.get_future(); }

 protected:
  void deliver(bool ok, std::string body) override { promise_.set_value({ok, std::move(body)}); }

 private:
  std::promise<std::pair<bool, std::string>> promise_;
};

// Events waiting to be written to one SSE stream.
struct EventQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> frames;
  bool closed = false;
};

}  // namespace

struct LoopbackHost::Impl {
  std::shared_ptr<ShellCore> core;
  const AssetTable& assets;
  IpcRouter router;
  std::string token;
  httplib::Server server;
  int port = 0;
  std::mutex main_thread;  // inline commands run one at a time, as on a window's main thread
  std::mutex streams_mutex;
  std::vector<std::shared_ptr<EventQueue>> streams;
  std::atomic<bool> stopping{false};
  std::atomic<int> serving{0};  // 0 not yet, 1 serve() entered, 2 serve() returned

  Impl(std::shared_ptr<ShellCore> c, const AssetTable& a, Dispatcher d, std::string t)
      : core(std::move(c)), assets(a), router(std::move(d)), token(std::move(t)) {
    // No native dialogs here: the user types the path, and alerts are the browser's own.
    router.add_builtin("plugin:dialog|open", [](Invoke call) { call.reply->resolve("null"); });
    router.add_builtin("plugin:dialog|message", [](Invoke call) { call.reply->resolve("null"); });
    // Event streams and waiting task calls each hold a worker.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    install_routes();
  }

  bool host_allowed(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    if (host != fmt::format("127.0.0.1:{}", port) && host != fmt::format("localhost:{}", port)) return false;
    if (req.has_header("Origin")) {
      std::string origin = req.get_header_value("Origin");
      if (origin != fmt::format("http://127.0.0.1:{}", port) && origin != fmt::format("http://localhost:{}", port))
        return false;
    }
    return true;
  }

  bool token_given(const httplib::Request& req) const {
    std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && same_secret(auth.substr(7), token)) return true;
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token)) return true;
    std::string c = cookie_value(req.get_header_value("Cookie"), cookie_name);
    return !c.empty() && same_secret(c, token);
  }

  void install_routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!host_allowed(req)) {
        res.status = 403;
        res.set_content("forbidden\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!token_given(req)) {
        res.status = 401;
        res.set_content("missing or wrong token\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    auto page = [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = req.path == "/" ? "/index.html" : req.path;
      auto asset = serve_asset(assets, path);
      if (!asset) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
      }
      if (req.has_param("token"))
        res.set_header("Set-Cookie", fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", cookie_name, token));
      res.set_header("Cache-Control", "no-store");
      res.set_content(std::move(asset->body), asset->content_type.c_str());
    };
    server.Get("/", page);
    server.Get("/index.html", page);
    server.Get(R"(/assets/.*)", page);

    server.Post("/ipc", [this](const httplib::Request& req, httplib::Response& res) { ipc(req, res); });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) { events(res); });
  }

  void ipc(const httplib::Request& req, httplib::Response& res) {
    nlohmann::json body;
    try {
      body = nlohmann::json::parse(req.body);
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(fmt::format("request body is not JSON: {}\n", e.what()), "text/plain");
      return;
    }
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
      res.status = 400;
      res.set_content("request body needs a string member \"cmd\"\n", "text/plain");
      return;
    }
    auto reply = std::make_shared<PromiseReply>();
    auto answer = reply->future();
    Invoke call{body["cmd"].get<std::string>(), body.value("args", nlohmann::json::object()), reply, AppHandle(core)};
    {
      std::lock_guard lock(main_thread);
      router.route(std::move(call), CallOrigin{});
    }
    auto [ok, text] = answer.get();
    res.status = 200;
    res.set_header("X-Quorvel-Result", ok ? "ok" : "err");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(text), "application/json");
  }

  void events(httplib::Response& res) {
    auto queue = std::make_shared<EventQueue>();
    auto sub = core->events.subscribe([queue](const std::string& event, const std::string& payload) {
      std::lock_guard lock(queue->mutex);
      queue->frames.push_back(fmt::format("event: {}\ndata: {}\n\n", event, payload));
      queue->ready.notify_one();
    });
    {
      std::lock_guard lock(streams_mutex);
      streams.push_back(queue);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, queue](size_t, httplib::DataSink& sink) {
          std::string frame;
          {
            std::unique_lock lock(queue->mutex);
            queue->ready.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return queue->closed || !queue->frames.empty(); });
            if (queue->closed || stopping) return false;
            if (queue->frames.empty()) frame = ": keep-alive\n\n";  // finds closed connections
            else {
              frame = std::move(queue->frames.front());
              queue->frames.pop_front();
            }
          }
          return sink.write(frame.data(), frame.size());
        },
        [this, queue, sub](bool) {
          core->events.unsubscribe(sub);
          std::lock_guard lock(streams_mutex);
          std::erase(streams, queue);
        });
  }

  void close_streams() {
    std::lock_guard lock(streams_mutex);
    for (auto& q : streams) {
      std::lock_guard ql(q->mutex);
      q->closed = true;
      q->ready.notify_all();
    }
  }
};

LoopbackHost::LoopbackHost(std::shared_ptr<ShellCore> core, const AssetTable& assets, Dispatcher dispatcher,
                           std::string token)
    : impl_(std::make_unique<Impl>(std::move(core), assets, std::move(dispatcher), std::move(token))) {}

LoopbackHost::~LoopbackHost() { stop(); }

std::expected<int, std::string> LoopbackHost::bind(int port) {
  int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                        : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", port));
  impl_->port = bound;
  return bound;
}

std::string LoopbackHost::url() const { return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token); }

bool LoopbackHost::serve() {
  impl_->serving = 1;
  if (impl_->stopping) {
    impl_->serving = 2;
    return true;
  }
  bool ok = impl_->server.listen_after_bind();
  impl_->serving = 2;
  return ok;
}

void LoopbackHost::stop() {
  impl_->stopping = true;
  impl_->close_streams();
  impl_->server.stop();
  // The server ignores a stop before it runs: when serve() is just starting, wait for it to run
  // (a moment) and stop it then, or a signal right after the ready line would be lost.
  while (impl_->serving == 1 && !impl_->server.is_running()) std::this_thread::yield();
  impl_->server.stop();
}

std::string make_session_token() {
  if (auto t = env_var("QUORVEL_TOKEN"); t && !t->empty()) return *t;
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace quorvel
