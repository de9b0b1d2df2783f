// Reading an /ipc body into a call and running it on the command thread.
#include "shell/loopback_calls.h"

#include <fmt/format.h>

#include "shell/json_depth.h"

namespace quorvel {
namespace {

// Reply channel that hands the one reply to a callback (which takes it to the network thread).
class CallbackReply : public ReplyChannel {
 public:
  explicit CallbackReply(std::function<void(bool, std::string)> done) : done_(std::move(done)) {}

 protected:
  // ReplyChannel calls deliver once, so the callback, and with it the answer, runs at most once
  // per call.
  void deliver(bool ok, std::string body) override { done_(ok, std::move(body)); }

 private:
  std::function<void(bool, std::string)> done_;
};

}  // namespace

LoopbackCalls::LoopbackCalls(std::shared_ptr<ShellCore> core, Dispatcher dispatcher, std::size_t max_json_depth)
    : core_(std::move(core)), router_(std::move(dispatcher)), max_json_depth_(max_json_depth) {}

LoopbackCalls::~LoopbackCalls() {
  // The reader first, as it posts to the command thread.
  readers_.reset();
  // The command runtime goes second, once the reader can no longer spawn onto it.
  commands_.reset();
}

std::optional<Invoke> LoopbackCalls::read_call(std::string body, BodyReservation reservation, const Answer& answer) {
  try {
    auto doc = parse_json_within_depth(body, max_json_depth_);
    // The raw text and its quota are given back as soon as the tree exists, before the call is
    // built or run.
    body = std::string();
    reservation.release();
    if (!doc) {
      answer(400, nullptr, fmt::format("request body is not accepted: {}\n", doc.error()));
      return std::nullopt;
    }
    // find() is taken only on an object, so `cmd` is compared against the end of the same
    // document.
    auto cmd = doc->is_object() ? doc->find("cmd") : doc->end();
    if (!doc->is_object() || cmd == doc->end() || !cmd->is_string()) {
      answer(400, nullptr, "request body needs a string member \"cmd\"\n");
      return std::nullopt;
    }
    nlohmann::json args = nlohmann::json::object();
    // A missing "args" stays an empty object; a present one of any type, null included, is moved
    // in as it is.
    if (auto a = doc->find("args"); a != doc->end()) args = std::move(*a);
    // Both outcomes answer HTTP 200: the status says the call was taken, and "ok" or "err" says
    // how the command ended.
    auto reply = std::make_shared<CallbackReply>([answer](bool ok, std::string text) {
      answer(200, ok ? "ok" : "err", std::move(text));
    });
    return Invoke{cmd->get<std::string>(), std::move(args), reply, AppHandle(core_)};
  } catch (const std::exception& e) {
    answer(500, nullptr, fmt::format("internal error: {}\n", e.what()));
  } catch (...) {
    answer(500, nullptr, "internal error\n");
  }
  return std::nullopt;
}

void LoopbackCalls::run_call(Invoke call, const Answer& answer) {
  try {
    // The loopback host routes with a default-constructed origin for the permission check.
    router_.route(std::move(call), CallOrigin{});
  } catch (const std::exception& e) {
    answer(500, nullptr, fmt::format("internal error: {}\n", e.what()));
  } catch (...) {
    answer(500, nullptr, "internal error\n");
  }
}

void LoopbackCalls::queue(std::string body, BodyReservation reservation, Answer answer) {
  // The reservation goes behind a shared pointer so that the task can capture it by copy and still
  // move it into read_call.
  auto held = std::make_shared<BodyReservation>(std::move(reservation));
  // A 10 KiB body is read and run in one command-thread task; a 100 KiB body, at least 65536
  // bytes, is parsed on the reader thread, and only its call is queued on the command thread.
  if (body.size() < read_apart_bytes) {
    commands_->spawn([this, body = std::move(body), held, answer]() mutable {
      if (auto call = read_call(std::move(body), std::move(*held), answer)) run_call(std::move(*call), answer);
    });
    return;
  }
  readers_->spawn([this, body = std::move(body), held, answer]() mutable {
    auto call = read_call(std::move(body), std::move(*held), answer);
    if (!call) return;
    // The reader runtime has one thread, so large bodies' calls reach the command queue in the
    // order their bodies arrived.
    commands_->spawn([this, call = std::make_shared<Invoke>(std::move(*call)), answer] { run_call(std::move(*call), answer); });
  });
}

}  // namespace quorvel
