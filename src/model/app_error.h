// The one error type of every command: a tagged value passed up unchanged to the command
// boundary, where the dispatcher turns it into the page's error object.
#pragma once

#include <expected>
#include <string>
#include <variant>

namespace quorvel {

struct AppError {
  struct Io {
    std::string path;
    std::string message;
  };
  struct Parse {
    std::string file;
    std::string message;
  };
  struct InvalidSource {
    std::string reason;
  };
  struct InvalidDestination {
    std::string reason;
  };
  struct JobAlreadyRunning {};
  struct Other {
    std::string message;
  };

  std::variant<Io, Parse, InvalidSource, InvalidDestination, JobAlreadyRunning, Other> value;

  static AppError io(std::string path, std::string message) { return {Io{std::move(path), std::move(message)}}; }
  static AppError parse(std::string file, std::string message) {
    return {Parse{std::move(file), std::move(message)}};
  }
  static AppError invalid_source(std::string reason) { return {InvalidSource{std::move(reason)}}; }
  static AppError invalid_destination(std::string reason) { return {InvalidDestination{std::move(reason)}}; }
  static AppError job_already_running() { return {JobAlreadyRunning{}}; }
  static AppError other(std::string message) { return {Other{std::move(message)}}; }

  // The variant's wire name ("io", "parse", ...).
  const char* kind() const;

  friend bool operator==(const AppError&, const AppError&) = default;
};

inline bool operator==(const AppError::Io& a, const AppError::Io& b) { return a.path == b.path && a.message == b.message; }
inline bool operator==(const AppError::Parse& a, const AppError::Parse& b) {
  return a.file == b.file && a.message == b.message;
}
inline bool operator==(const AppError::InvalidSource& a, const AppError::InvalidSource& b) { return a.reason == b.reason; }
inline bool operator==(const AppError::InvalidDestination& a, const AppError::InvalidDestination& b) {
  return a.reason == b.reason;
}
inline bool operator==(const AppError::JobAlreadyRunning&, const AppError::JobAlreadyRunning&) { return true; }
inline bool operator==(const AppError::Other& a, const AppError::Other& b) { return a.message == b.message; }

template <class T>
using Result = std::expected<T, AppError>;

// The error side of a Result<T>, for returning an error from a function that has one.
inline std::unexpected<AppError> error_result(AppError e) { return std::unexpected<AppError>(std::move(e)); }

}  // namespace quorvel
