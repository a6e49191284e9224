// Text: a NUL-terminated byte string in code page 936, whatever the system's own code pages are
// (common/text_win.h converts at the system boundary). A missing text and a zero-length text are
// the same empty text. Texts are values: copying one copies its bytes, and each holder owns its
// own copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The program's literals are code page 936 bytes only because the compiler is told to make them
// so (-fexec-charset=GBK, in CMakeLists.txt). A build without that flag would carry UTF-8 bytes
// and show garbage, so it stops here: "查询" is 按钮1's caption, B2E9 D1AF in code page 936.
static_assert(std::string_view("查询") == "\xB2\xE9\xD1\xAF",
              "string literals are not code page 936 bytes: compile with -fexec-charset=GBK");

class Text {
 public:
  Text() = default;
  // Implicit on purpose, so literals and control reads turn into Texts; a null pointer is the
  // missing text, which is the empty text.
  Text(const char* bytes) : bytes_(bytes ? bytes : "") {}
  explicit Text(std::string_view bytes) : bytes_(bytes) {}

  const char* c_str() const { return bytes_.c_str(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return bytes_; }

  // Appending grows the text in place, in amortised linear time.
  Text& operator+=(std::string_view more) {
    bytes_ += more;
    return *this;
  }

 private:
  std::string bytes_;
};

inline Text operator+(Text left, std::string_view right) { return left += right; }

// Stands in a Text for a character that code page 936 has no bytes for (one the user typed, say):
// a byte the code page never uses, so whoever checks the Text sees it, and nothing is silently
// replaced by a look-alike.
inline constexpr char kNoSuchCharacter = '\xFF';

// A lead byte of code page 936: with the byte after it, it is one character.
inline bool IsLeadByte(unsigned char value) { return value >= 0x81 && value <= 0xFE; }

// How many characters `text` holds as the system counts a command line's length, in UTF-16
// units: every character of code page 936, of one byte or of a lead byte and its trail byte, is
// one unit (the code page has nothing outside the Basic Multilingual Plane). A lead byte at the
// very end counts as one.
std::size_t CharacterCount(std::string_view text);

// Equal when both hold the same bytes up to the terminating NUL. Nothing is trimmed, case-folded
// or otherwise normalised; a missing text equals the empty text.
bool TextEquals(const char* a, const char* b);
inline bool TextEquals(const Text& a, const Text& b) { return TextEquals(a.c_str(), b.c_str()); }
