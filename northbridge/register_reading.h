// A northbridge register as read and decoded: the text of the decoded field
// together with where it came from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

// A text of at most 63 characters kept inside its owner, so that making one
// takes no heap: readings are made on every clocks refresh.
class ShortText {
 public:
  static constexpr std::size_t kCapacity = 63;

  ShortText() = default;
  // Longer texts are cut to the capacity.
  ShortText(std::string_view text) { assign(text); }  // NOLINT: converts like a string
  ShortText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  // Appends, cut to the capacity.
  ShortText& operator+=(std::string_view text);

  const char* c_str() const { return text_; }
  std::size_t size() const { return size_; }
  operator std::string_view() const { return {text_, size_}; }  // NOLINT
  std::string str() const { return {text_, size_}; }

  friend bool operator==(const ShortText& a, std::string_view b) {
    return std::string_view(a) == b;
  }
  friend std::ostream& operator<<(std::ostream& out, const ShortText& text) {
    return out << std::string_view(text);
  }

 private:
  void assign(std::string_view text) {
    size_ = 0;
    text_[0] = '\0';
    *this += text;
  }

  char text_[kCapacity + 1] = {};
  std::size_t size_ = 0;
};

inline ShortText& ShortText::operator+=(std::string_view text) {
  const std::size_t count = std::min(text.size(), kCapacity - size_);
  std::memcpy(text_ + size_, text.data(), count);
  size_ += count;
  text_[size_] = '\0';
  return *this;
}

// Node N's northbridge is PCI device kNodeDeviceBase + N on bus 0.
constexpr std::int64_t kNodeDeviceBase = 23;

// The decimal text of `value`.
ShortText decimalText(std::int64_t value);

struct RegisterReading {
  std::string valueText;   // e.g. "200 MHz", "reserved", "Not supported"
  ShortText locationText;  // bus, function, device and offset, ending in ": "
  std::uint32_t rawValue = 0;
  std::string bitRangeText;  // e.g. "bits 22:20"
};
