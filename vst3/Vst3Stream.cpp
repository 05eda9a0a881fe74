// SPDX-License-Identifier: MIT
#include "Vst3Stream.h"

bool WriteStreamBytes(vst3::IBStream* stream, const uint8_t* bytes, size_t size) {
  if (stream == nullptr || stream->vtbl == nullptr || bytes == nullptr) {
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const int32_t asked = static_cast<int32_t>(size - done);
    int32_t written = 0;
    const vst3::tresult r =
        stream->vtbl->write(stream, const_cast<uint8_t*>(bytes + done), asked, &written);
    if (r != vst3::kResultOk || written <= 0 || written > asked) {
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

bool ReadStreamBytes(vst3::IBStream* stream, uint8_t* bytes, size_t capacity, size_t* size) {
  if (stream == nullptr || stream->vtbl == nullptr || bytes == nullptr || size == nullptr) {
    return false;
  }
  size_t done = 0;
  while (done < capacity) {
    const int32_t asked = static_cast<int32_t>(capacity - done);
    int32_t got = 0;
    const vst3::tresult r = stream->vtbl->read(stream, bytes + done, asked, &got);
    if (got > asked || got < 0) {
      return false;
    }
    // The end: 0 bytes, or a failed read (whose bytes are not taken).
    if (got == 0 || r != vst3::kResultOk) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  *size = done;
  return true;
}
