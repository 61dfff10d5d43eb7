// Fixed-capacity text of code page 437 bytes: storing a longer text keeps
// its first N characters, the rule every field of a newsletter relies on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t N>
struct BoundedText {
  static_assert(N >= 1 && N <= 255, "a BoundedText holds at most 255 characters");
  static constexpr std::size_t capacity = N;

  std::size_t length = 0;       // characters held, 0 to N
  std::array<char, N> bytes{};  // the characters, code page 437

  constexpr BoundedText() = default;
  BoundedText(std::string_view text) { assign(text); }  // NOLINT: stored like an assignment

  // Stores the text, keeping its first N characters.
  void assign(std::string_view text) {
    length = std::min(text.size(), N);
    std::copy_n(text.begin(), length, bytes.begin());
  }
  // Adds the text at the end; whatever goes beyond N characters is dropped.
  void append(std::string_view text) {
    const std::size_t room = N - length;
    const std::size_t taken = std::min(room, text.size());
    std::copy_n(text.begin(), taken, bytes.begin() + length);
    length += taken;
  }
  void append(char c) { append(std::string_view(&c, 1)); }
  // Inserts the text before position pos (0-based); the result keeps its first N characters.
  void insert(std::size_t pos, std::string_view text) {
    std::string joined(view().substr(0, pos));
    joined.append(text);
    joined.append(view().substr(std::min(pos, length)));
    assign(joined);
  }
  // Removes count characters from position pos (0-based), as far as there are any.
  void erase(std::size_t pos, std::size_t count) {
    if (pos >= length) return;
    count = std::min(count, length - pos);
    std::copy(bytes.begin() + pos + count, bytes.begin() + length, bytes.begin() + pos);
    length -= count;
  }
  void pop_back() {
    if (length > 0) --length;
  }
  // Appends spaces until the text is width characters long (never past N).
  void pad_to(std::size_t width) {
    while (length < std::min(width, N)) bytes[length++] = ' ';
  }
  void clear() { length = 0; }

  std::string_view view() const { return std::string_view(bytes.data(), length); }
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  char operator[](std::size_t i) const { return bytes[i]; }
  friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }
};
