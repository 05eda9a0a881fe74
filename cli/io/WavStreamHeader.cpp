// SPDX-License-Identifier: MIT
#include "WavStreamHeader.h"

#include <sndfile.h>

#include <cstdint>

namespace {

constexpr uint32_t kStreamSize = 0xFFFFFFFFu;
constexpr uint16_t kTagPcm = 1, kTagFloat = 3, kTagAlaw = 6, kTagUlaw = 7, kTagExtensible = 0xFFFE;

void Put(std::string& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    bytes += static_cast<char>((value >> (8 * i)) & 0xFFu);
  }
}

// The WAVE_FORMAT_EXTENSIBLE speaker bit of a libsndfile channel position, 0 for none.
uint32_t SpeakerBit(int position) {
  switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
      return 0x1;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
      return 0x2;
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
      return 0x4;
    case SF_CHANNEL_MAP_LFE:
      return 0x8;
    case SF_CHANNEL_MAP_REAR_LEFT:
      return 0x10;
    case SF_CHANNEL_MAP_REAR_RIGHT:
      return 0x20;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
      return 0x40;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
      return 0x80;
    case SF_CHANNEL_MAP_REAR_CENTER:
      return 0x100;
    case SF_CHANNEL_MAP_SIDE_LEFT:
      return 0x200;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
      return 0x400;
    case SF_CHANNEL_MAP_TOP_CENTER:
      return 0x800;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      return 0x1000;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
      return 0x2000;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      return 0x4000;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      return 0x8000;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
      return 0x10000;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      return 0x20000;
    default:
      return 0;
  }
}

// The mask of a channel map, 0 when the mask cannot hold it: every channel a position
// of its own, in the mask's ascending order.
uint32_t MaskOf(const std::vector<int>& channelMap, int channels) {
  if (static_cast<int>(channelMap.size()) != channels) {
    return 0;
  }
  uint32_t mask = 0;
  uint32_t last = 0;
  for (const int position : channelMap) {
    const uint32_t bit = SpeakerBit(position);
    if (bit == 0 || bit <= last) {
      return 0;
    }
    mask |= bit;
    last = bit;
  }
  return mask;
}

// The usual layout of a channel count without a map, as WAV writers give it.
uint32_t DefaultMask(int channels) {
  switch (channels) {
    case 1:
      return 0x4;  // centre
    case 2:
      return 0x3;  // L R
    case 3:
      return 0x7;  // L R C
    case 4:
      return 0x33;  // quad
    case 5:
      return 0x37;  // L R C, back pair
    case 6:
      return 0x3F;  // 5.1
    case 8:
      return 0x63F;  // 7.1
    default:
      return 0;
  }
}

}  // namespace

std::string WavStreamHeader(const TAudioFormat& format, int channels, int sampleRate,
                            const std::vector<int>& channelMap, bool& maskKept) {
  uint16_t tag = 0;
  int bits = 0;
  switch (format.sampleType) {
    case SF_FORMAT_PCM_U8:
      tag = kTagPcm;
      bits = 8;
      break;
    case SF_FORMAT_PCM_16:
      tag = kTagPcm;
      bits = 16;
      break;
    case SF_FORMAT_PCM_24:
      tag = kTagPcm;
      bits = 24;
      break;
    case SF_FORMAT_PCM_32:
      tag = kTagPcm;
      bits = 32;
      break;
    case SF_FORMAT_FLOAT:
      tag = kTagFloat;
      bits = 32;
      break;
    case SF_FORMAT_DOUBLE:
      tag = kTagFloat;
      bits = 64;
      break;
    case SF_FORMAT_ULAW:
      tag = kTagUlaw;
      bits = 8;
      break;
    case SF_FORMAT_ALAW:
      tag = kTagAlaw;
      bits = 8;
      break;
    default:
      return std::string();
  }
  const uint32_t mapped = MaskOf(channelMap, channels);
  maskKept = channelMap.empty() || mapped != 0;
  const bool extensible =
      format.container == SF_FORMAT_WAVEX || channels > 2 || bits > 16 || !channelMap.empty();
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * static_cast<uint32_t>(bits / 8);
  std::string fmt;
  Put(fmt, extensible ? kTagExtensible : tag, 2);
  Put(fmt, static_cast<uint32_t>(channels), 2);
  Put(fmt, static_cast<uint32_t>(sampleRate), 4);
  Put(fmt, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
  Put(fmt, blockAlign, 2);
  Put(fmt, static_cast<uint32_t>(bits), 2);
  if (extensible) {
    Put(fmt, 22, 2);                           // the extension's size
    Put(fmt, static_cast<uint32_t>(bits), 2);  // valid bits
    Put(fmt, channelMap.empty() ? DefaultMask(channels) : mapped, 4);
    Put(fmt, tag, 4);  // the sub-format GUID: the tag, then the fixed tail
    fmt += std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
  } else if (tag != kTagPcm) {
    Put(fmt, 0, 2);  // no extension
  }
  std::string header = "RIFF";
  Put(header, kStreamSize, 4);
  header += "WAVEfmt ";
  Put(header, static_cast<uint32_t>(fmt.size()), 4);
  header += fmt;
  header += "data";
  Put(header, kStreamSize, 4);
  return header;
}
