// SPDX-License-Identifier: MIT
#include "Vst3Text.h"

void CopyToUtf16(vst3::char16* dest, const char* text, int32_t units) {
  if (dest == nullptr || units <= 0) {
    return;
  }
  int32_t i = 0;
  if (text != nullptr) {
    for (; i + 1 < units && text[i] != '\0'; ++i) {
      dest[i] = static_cast<vst3::char16>(static_cast<unsigned char>(text[i]));
    }
  }
  dest[i] = 0;
}

void CopyToChars(char* dest, const char* text, size_t bytes) {
  if (dest == nullptr || bytes == 0) {
    return;
  }
  size_t i = 0;
  if (text != nullptr) {
    for (; i + 1 < bytes && text[i] != '\0'; ++i) {
      dest[i] = text[i];
    }
  }
  dest[i] = '\0';
}

bool Utf16ToText(const vst3::char16* text, int32_t maxUnits, char* dest, size_t bytes) {
  if (text == nullptr || dest == nullptr || bytes == 0) {
    return false;
  }
  size_t at = 0;
  for (int32_t i = 0; i < maxUnits; ++i) {
    const vst3::char16 unit = text[i];
    if (unit == 0) {
      dest[at] = '\0';
      return true;
    }
    if (unit < 0x80) {
      if (at + 1 >= bytes) {
        return false;
      }
      dest[at++] = static_cast<char>(unit);
    } else if (unit == 0x2212) {
      if (at + 3 >= bytes) {
        return false;
      }
      dest[at++] = '\xE2';
      dest[at++] = '\x88';
      dest[at++] = '\x92';
    } else {
      return false;
    }
  }
  return false;
}
