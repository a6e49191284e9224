/*
 * Byte comparison and character counting for code page 936 texts.
 */
#include "common/text.h"

#include <cstring>

bool TextEquals(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++count) {
    // A lead byte takes its trail with it: one ASCII byte then B2 E9 counts 2.
    if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
  }
  return count;
}
