// A text kept inside the object when it is short, on the heap when it is not. A file record's
// three times ("2024-05-01T10:20:30+02:00", 25 bytes) and most file names are too long for
// std::string's own room (15 bytes) and would each cost a heap block of their own, together a
// quarter of a large scan's memory; here they cost nothing beyond the object, which is no
// larger than a std::string.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace quillmere {
class ShortText {
 public:
  static constexpr std::size_t INLINE_CAPACITY = 31;

  ShortText() noexcept { set_inline_size(0); }
  ShortText(std::string_view text);          // NOLINT: stands for the text
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}  // NOLINT
  ShortText(const char* text) : ShortText(std::string_view(text)) {}        // NOLINT
  ShortText(const ShortText& other) : ShortText(other.view()) {}
  ShortText(ShortText&& other) noexcept;
  ShortText& operator=(const ShortText& other);
  ShortText& operator=(ShortText&& other) noexcept;
  ~ShortText() { release(); }

  const char* data() const noexcept { return on_heap() ? heap().text : bytes_; }
  std::size_t size() const noexcept { return on_heap() ? heap().size : inline_size(); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as its text
  std::string str() const { return std::string(view()); }

  friend bool operator==(const ShortText& a, const ShortText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const ShortText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.view() == b; }
  friend std::string operator+(const std::string& a, const ShortText& b) { return a + b.str(); }
  friend std::string operator+(const ShortText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, const ShortText& b) { return a + b.str(); }
  friend std::string operator+(const ShortText& a, const char* b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& out, const ShortText& text) { return out << text.view(); }

 private:
  // The bytes hold the text itself, or where it lies on the heap (a Heap at the start). The
  // last byte tells the two apart: an inline text's size (0 to 31), or HEAP_MARK.
  static constexpr unsigned char HEAP_MARK = 0xFF;
  struct Heap {
    char* text;
    std::size_t size;
  };
  unsigned char mark() const noexcept { return static_cast<unsigned char>(bytes_[INLINE_CAPACITY]); }
  bool on_heap() const noexcept { return mark() == HEAP_MARK; }
  std::size_t inline_size() const noexcept { return mark(); }
  void set_inline_size(std::size_t size) noexcept { bytes_[INLINE_CAPACITY] = static_cast<char>(size); }
  Heap heap() const noexcept;
  void assign(std::string_view text);
  void release() noexcept;

  alignas(Heap) char bytes_[INLINE_CAPACITY + 1];
};
static_assert(sizeof(ShortText) == 32);
}  // namespace quillmere
