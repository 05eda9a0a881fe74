// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// The one bounded copy for text written to a host buffer: copies text into dest, at most
// capacity - 1 characters, always terminated; returns the bytes written, terminator
// included. Writes nothing when dest is null or capacity is 0.
inline size_t CopyHostText(char* dest, const char* text, size_t capacity) {
  if (dest == nullptr || capacity == 0) {
    return 0;
  }
  size_t i = 0;
  if (text != nullptr) {
    for (; i + 1 < capacity && text[i] != '\0'; ++i) {
      dest[i] = text[i];
    }
  }
  dest[i] = '\0';
  return i + 1;
}
