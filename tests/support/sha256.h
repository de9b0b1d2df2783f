// The SHA-256 source expression of a text ("'sha256-<base64>'"), as the page table carries it.
#pragma once

#include <string>

namespace quorvel::test {

std::string sha256_source(const std::string& data);

}  // namespace quorvel::test
