// SHA-256 through OpenSSL's digest interface.
#include "support/sha256.h"

#include <openssl/evp.h>

namespace quorvel::test {

std::string sha256_source(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  // The 32-byte digest encodes to 44 base64 characters plus a terminating NUL, which fits the
  // 64-byte buffer; n excludes the NUL.
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

}  // namespace quorvel::test
