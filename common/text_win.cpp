/*
 * Converts between UTF-16 and code page 936 Text at the Win32 boundary. WideFrom decodes any code
 * page leniently, while WideFromText refuses bytes that code page 936 does not define.
 * TextFromWide encodes one character at a time, so a character the code page lacks becomes
 * kNoSuchCharacter without disturbing its neighbours.
 */
#include "common/text_win.h"

namespace {

// A UTF-16 character is one unit, or two for a surrogate pair.
std::size_t CharacterLength(std::wstring_view wide) {
  // A high surrogate D800–DBFF followed by a low surrogate DC00–DFFF; a lone surrogate counts as
  // one unit.
  bool pair = wide.size() >= 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 &&
              wide[1] <= 0xDFFF;
  return pair ? 2 : 1;
}

// One character in code page 936, or nothing when the code page has no bytes for it. Without
// best fit, and checked by converting back: a full-width ｜ must never become an ASCII |.
std::optional<std::string> CharacterIn936(std::wstring_view character) {
  char bytes[4];
  BOOL guessed = FALSE;
  int length = WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, character.data(),
                                   static_cast<int>(character.size()), bytes, sizeof bytes,
                                   nullptr, &guessed);
  // `guessed` is set when the system had to put in its default character for something it could
  // not map.
  if (length <= 0 || guessed) return std::nullopt;
  wchar_t back[4];
  // Round trip: bytes that decode to anything but the original character are rejected.
  int backLength = MultiByteToWideChar(kTextCodePage, MB_ERR_INVALID_CHARS, bytes, length, back, 4);
  if (std::wstring_view(back, static_cast<std::size_t>(backLength > 0 ? backLength : 0)) !=
      character) {
    return std::nullopt;
  }
  return std::string(bytes, static_cast<std::size_t>(length));
}

}  // namespace

std::wstring WideFrom(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  // A failed size query gives an empty result rather than an error.
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

std::optional<std::wstring> WideFromText(const Text& text) {
  std::string_view bytes = text.view();
  if (bytes.empty()) return std::wstring();
  int size = static_cast<int>(bytes.size());
  int length = MultiByteToWideChar(kTextCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                                   nullptr, 0);
  // MB_ERR_INVALID_CHARS makes any undefined byte sequence fail the whole conversion.
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kTextCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
  return wide;
}

Text TextFromWide(std::wstring_view wide) {
  Text text;
  while (!wide.empty()) {
    std::size_t length = CharacterLength(wide);
    std::optional<std::string> bytes = CharacterIn936(wide.substr(0, length));
    text += bytes ? std::string_view(*bytes) : std::string_view(&kNoSuchCharacter, 1);
    wide.remove_prefix(length);
  }
  return text;
}
