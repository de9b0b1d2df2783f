// The one way to pass over a result that says whether a call failed (a [[nodiscard]] value, an
// errno, a system call's return), so that a dropped failure is spelled out and says why at its
// place: `ignore_error(write_all(fd, text), "an error stream that fails loses the line")`.
#pragma once

#include <string_view>

namespace quorvel {

template <class Result>
constexpr void ignore_error(Result&& /*result*/, std::string_view /*why*/) noexcept {}

}  // namespace quorvel
