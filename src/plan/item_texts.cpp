// A compact text's two forms: in place, or a heap block of its length and bytes.
#include "plan/item_texts.h"

#include <cstring>
#include <utility>

namespace quorvel {

// Up to 23 bytes are kept in place with their count in the last byte. For example, "Wheel.png"
// leaves 9 there. Since 23 is below 0xff, no in-place count can be mistaken for the heap tag.
CompactText::CompactText(std::string_view text) {
  if (text.size() <= in_place) {
    std::memcpy(bytes_, text.data(), text.size());
    bytes_[tag_at] = static_cast<char>(text.size());
    return;
  }
  const std::size_t length = text.size();
  // A longer text gets one block holding the length's bytes, then the text. The block's address is
  // stored in the first bytes of the buffer.
  char* held = new char[sizeof length + length];
  std::memcpy(held, &length, sizeof length);
  std::memcpy(held + sizeof length, text.data(), length);
  std::memcpy(bytes_, &held, sizeof held);
  bytes_[tag_at] = static_cast<char>(heap_tag);
}

CompactText::CompactText(CompactText&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  // A zero tag leaves the moved-from text empty and in place, so its destructor frees nothing.
  other.bytes_[tag_at] = 0;
}

CompactText& CompactText::operator=(const CompactText& other) {
  if (this != &other) *this = CompactText(other.view());
  return *this;
}

CompactText& CompactText::operator=(CompactText&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[tag_at] = 0;
  }
  return *this;
}

char* CompactText::block() const noexcept {
  char* held = nullptr;
  std::memcpy(&held, bytes_, sizeof held);
  return held;
}

void CompactText::release() noexcept {
  if (on_heap()) delete[] block();
  bytes_[tag_at] = 0;
}

std::string_view CompactText::view() const noexcept {
  // The address and the length are read back with memcpy, the same way they were written.
  if (!on_heap()) return {bytes_, static_cast<std::size_t>(static_cast<unsigned char>(bytes_[tag_at]))};
  const char* held = block();
  std::size_t length = 0;
  std::memcpy(&length, held, sizeof length);
  return {held + sizeof length, length};
}

}  // namespace quorvel
