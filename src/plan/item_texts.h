// The texts a plan item holds, kept small: a plan item is as large as its largest kind, and a
// plan of a million files is a million items.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

// A text of up to 23 bytes kept in place, a longer one behind one pointer (its length in front
// of its bytes): 24 bytes where a std::string takes 32 and, past 15 bytes, a block of its own.
// Most file names fit in place.
class CompactText {
 public:
  static constexpr std::size_t in_place = 23;

  CompactText() noexcept { bytes_[tag_at] = 0; }
  explicit CompactText(std::string_view text);
  CompactText(const CompactText& other) : CompactText(other.view()) {}
  CompactText(CompactText&& other) noexcept;
  CompactText& operator=(const CompactText& other);
  CompactText& operator=(CompactText&& other) noexcept;
  ~CompactText() { release(); }

  std::string_view view() const noexcept;
  bool on_heap() const noexcept { return static_cast<unsigned char>(bytes_[tag_at]) == heap_tag; }
  friend bool operator==(const CompactText& a, const CompactText& b) { return a.view() == b.view(); }

 private:
  // In place: the bytes, their count in the last byte. On the heap: the block's address first,
  // the last byte `heap_tag`.
  static constexpr std::size_t tag_at = in_place;
  static constexpr unsigned char heap_tag = 0xff;
  void release() noexcept;
  char* block() const noexcept;

  alignas(char*) char bytes_[in_place + 1];
};

// A whole file's text behind one pointer, so that the rare item that holds one costs the others
// nothing; copied whole when the item is.
class HeldText {
 public:
  HeldText() = default;
  // Not explicit: an item is written `Write{dst, text}` as with a std::string member.
  template <class T>
    requires std::convertible_to<const T&, std::string_view>
  HeldText(const T& text) : text_(std::make_unique<const std::string>(std::string_view(text))) {}
  HeldText(const HeldText& other) : HeldText(other.view()) {}
  HeldText(HeldText&&) noexcept = default;
  HeldText& operator=(const HeldText& other) {
    if (this != &other) *this = HeldText(other.view());
    return *this;
  }
  HeldText& operator=(HeldText&&) noexcept = default;

  std::string_view view() const noexcept { return text_ ? std::string_view(*text_) : std::string_view(); }
  std::size_t size() const noexcept { return view().size(); }
  operator std::string_view() const noexcept { return view(); }
  friend bool operator==(const HeldText& a, const HeldText& b) { return a.view() == b.view(); }

 private:
  std::unique_ptr<const std::string> text_;
};

static_assert(sizeof(CompactText) == 24);
static_assert(sizeof(HeldText) == sizeof(void*));

}  // namespace quorvel
