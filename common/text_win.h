// Text at the system boundary. The program holds its own texts as code page 936 bytes (Text);
// the system is handed UTF-16, converted with a named code page and never with whatever the
// system's ANSI code page happens to be, so the tool reads the same on every Windows.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

inline constexpr UINT kTextCodePage = 936;

// `bytes` in `codePage` as UTF-16. A byte sequence the code page does not define shows as the
// system's decoder shows it, and the rest is converted all the same.
std::wstring WideFrom(std::string_view bytes, UINT codePage);

// A Text as UTF-16: std::nullopt when it holds bytes that code page 936 does not define
// (kNoSuchCharacter among them), so that a command line never carries a guess.
std::optional<std::wstring> WideFromText(const Text& text);

// UTF-16 as a Text: exactly, character by character, with neither a best-fit guess nor a
// replacement; a character that code page 936 cannot hold becomes kNoSuchCharacter.
Text TextFromWide(std::wstring_view wide);
