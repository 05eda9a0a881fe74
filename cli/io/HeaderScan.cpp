// SPDX-License-Identifier: MIT
#include "HeaderScan.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

uint32_t LittleEndian32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

int64_t UndeclaredWavData(const std::string& path) {
  struct stat info;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr || fstat(fileno(file), &info) != 0) {
    if (file != nullptr) {
      std::fclose(file);
    }
    return 0;
  }
  unsigned char header[12];
  int64_t undeclared = 0;
  if (std::fread(header, 1, sizeof header, file) == sizeof header &&
      std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0) {
    // Walk the chunks up to the data chunk.
    int64_t at = 12;
    unsigned char chunk[8];
    while (std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
           std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
      const uint32_t size = LittleEndian32(chunk + 4);
      if (std::memcmp(chunk, "data", 4) == 0) {
        if (size == 0 && info.st_size > at + 8) {
          undeclared = info.st_size - (at + 8);
        }
        break;
      }
      at += 8 + static_cast<int64_t>(size) + (size & 1);
    }
  }
  std::fclose(file);
  return undeclared;
}

int MpegBitrateMode(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return -1;
  }
  std::string bytes(1 << 16, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  size_t at = 0;
  if (bytes.compare(0, 3, "ID3") == 0 && bytes.size() >= 10) {  // skip an ID3v2 tag
    at = 10 + ((static_cast<size_t>(bytes[6] & 0x7F) << 21) |
               (static_cast<size_t>(bytes[7] & 0x7F) << 14) |
               (static_cast<size_t>(bytes[8] & 0x7F) << 7) | static_cast<size_t>(bytes[9] & 0x7F));
  }
  if (at + 4 > bytes.size() || static_cast<unsigned char>(bytes[at]) != 0xFF ||
      (static_cast<unsigned char>(bytes[at + 1]) & 0xE0) != 0xE0) {
    return -1;
  }
  // The tag sits in the first frame, after the side information (at most 36 bytes in).
  const std::string frame = bytes.substr(at, 200);
  if (frame.find("Xing") != std::string::npos || frame.find("VBRI") != std::string::npos) {
    return SF_BITRATE_MODE_VARIABLE;
  }
  return SF_BITRATE_MODE_CONSTANT;
}
