#include "foundation/short_text.h"

#include <algorithm>
#include <cstring>

namespace quillmere {
ShortText::ShortText(std::string_view text) {
  set_inline_size(0);
  assign(text);
}

ShortText::ShortText(ShortText&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);  // a heap text changes owner
  other.set_inline_size(0);
}

ShortText& ShortText::operator=(const ShortText& other) {
  if (this != &other) assign(other.view());
  return *this;
}

ShortText& ShortText::operator=(ShortText&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
  }
  return *this;
}

void ShortText::assign(std::string_view text) {
  if (text.size() <= INLINE_CAPACITY) {
    // Copied first: `text` may lie in this object itself. (An empty view may hold no address,
    // which memcpy must not be given.)
    char copy[INLINE_CAPACITY];
    std::copy_n(text.data(), text.size(), copy);
    release();
    std::memcpy(bytes_, copy, text.size());
    set_inline_size(text.size());
    return;
  }
  const Heap block{new char[text.size()], text.size()};
  std::memcpy(block.text, text.data(), text.size());
  release();
  std::memcpy(bytes_, &block, sizeof block);
  bytes_[INLINE_CAPACITY] = static_cast<char>(HEAP_MARK);
}

ShortText::Heap ShortText::heap() const noexcept {
  Heap block;
  std::memcpy(&block, bytes_, sizeof block);
  return block;
}

void ShortText::release() noexcept {
  if (on_heap()) delete[] heap().text;
  set_inline_size(0);
}
}  // namespace quillmere
