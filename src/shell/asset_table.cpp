// Serving embedded page files decompressed.
#include "shell/asset_table.h"

#include <brotli/decode.h>

namespace quorvel {

// Compares each entry's path exactly; the first match is decoded and returned, so a later entry
// with the same path is never served.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path) {
  for (const auto& f : table.files) {
    if (f.path != path) continue;
    ServedAsset out{std::string(f.content_type), {}};
    // A fresh decoder per request, destroyed before either return below.
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    size_t avail_in = f.brotli.size();
    const uint8_t* next_in = f.brotli.data();
    BrotliDecoderResult r;
    // Decodes in 64 KiB chunks, appending what each pass wrote; any result other than needing more
    // output ends the loop, and only full success returns a body.
    do {
      uint8_t buf[65536];
      size_t avail_out = sizeof buf;
      uint8_t* next_out = buf;
      r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.body.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(st);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace quorvel
