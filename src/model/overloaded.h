// Builds one visitor for std::visit out of several lambdas.
#pragma once

namespace quorvel {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace quorvel
