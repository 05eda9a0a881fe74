// SPDX-License-Identifier: MIT
#include "TAudioFormat.h"

#include <sndfile.h>

#include <cctype>
#include <cstring>

namespace {

struct TNamedCode {
  const char* word;
  int code;
  const char* description;
  bool streamable = false;  // a container written without seeking (WAV: WavStreamHeader)
};

constexpr TNamedCode kContainers[] = {
    {"wav", SF_FORMAT_WAV, "WAV", true},    {"w64", SF_FORMAT_W64, "Wave64"},
    {"rf64", SF_FORMAT_RF64, "RF64"},       {"aiff", SF_FORMAT_AIFF, "AIFF"},
    {"caf", SF_FORMAT_CAF, "CAF"},          {"au", SF_FORMAT_AU, "AU", true},
    {"flac", SF_FORMAT_FLAC, "FLAC", true}, {"ogg", SF_FORMAT_OGG, "Ogg", true},
};

constexpr TNamedCode kSampleTypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8, "8-bit"},    {"pcm16", SF_FORMAT_PCM_16, "16-bit"},
    {"pcm24", SF_FORMAT_PCM_24, "24-bit"},  {"pcm32", SF_FORMAT_PCM_32, "32-bit"},
    {"float", SF_FORMAT_FLOAT, "float"},    {"double", SF_FORMAT_DOUBLE, "double"},
    {"vorbis", SF_FORMAT_VORBIS, "Vorbis"}, {"opus", SF_FORMAT_OPUS, "Opus"},
};

bool Writable(int code, int channels, int rate) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.format = code;
  info.channels = channels;
  info.samplerate = rate;
  return sf_format_check(&info) != 0;
}

// 8-bit WAV-like containers store unsigned samples, the others signed ones.
int EightBitType(int container) {
  const bool unsignedEight =
      container == SF_FORMAT_WAV || container == SF_FORMAT_W64 || container == SF_FORMAT_RF64;
  return unsignedEight ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
}

}  // namespace

std::mutex& SoundOpenMutex() {
  static std::mutex mutex;
  return mutex;
}

int TAudioFormat::IntegerBits() const {
  switch (sampleType) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
      return 16;
    case SF_FORMAT_ALAC_20:
      return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
      return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
      return 32;
    default:
      return 0;
  }
}

int TAudioFormat::SampleBytes() const {
  switch (sampleType) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    default:
      return 8;
  }
}

bool TAudioFormat::IsLossy() const {
  switch (sampleType) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
      return true;
    default:
      return false;
  }
}

bool TAudioFormat::IsFloat() const {
  return sampleType == SF_FORMAT_FLOAT || sampleType == SF_FORMAT_DOUBLE;
}

std::string TAudioFormat::Describe() const {
  SF_FORMAT_INFO major;
  std::memset(&major, 0, sizeof major);
  major.format = container;
  std::string text = "format";
  for (const TNamedCode& named : kContainers) {
    if (named.code == container) {
      text = named.description;
    }
  }
  if (text == "format" && sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 &&
      major.name != nullptr) {
    text = major.name;
  }
  const int bits = IntegerBits();
  if (sampleType == SF_FORMAT_PCM_U8) {
    return text + " 8-bit unsigned";
  }
  if (bits > 0) {
    return text + " " + std::to_string(bits) + "-bit";
  }
  for (const TNamedCode& named : kSampleTypes) {
    if (named.code == sampleType) {
      return text + " " + named.description;
    }
  }
  SF_FORMAT_INFO sub;
  std::memset(&sub, 0, sizeof sub);
  sub.format = sampleType;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0 && sub.name != nullptr) {
    return text + " " + sub.name;
  }
  return text;
}

bool TAudioFormat::Choose(const TAudioFormat& input, const std::string& formatWords, int channels,
                          int rate, TAudioFormat& output, std::string& error) {
  output = input;
  bool typeNamed = false;
  size_t start = 0;
  while (start <= formatWords.size() && !formatWords.empty()) {
    size_t end = formatWords.find(',', start);
    if (end == std::string::npos) {
      end = formatWords.size();
    }
    const std::string word = formatWords.substr(start, end - start);
    bool known = false;
    for (const TNamedCode& named : kContainers) {
      if (word == named.word) {
        output.container = named.code;
        known = true;
      }
    }
    for (const TNamedCode& named : kSampleTypes) {
      if (word == named.word) {
        output.sampleType = named.code;
        typeNamed = true;
        known = true;
      }
    }
    if (!known) {
      error = "unknown --format word '" + word + "' (known: " + KnownWords() + ")";
      return false;
    }
    start = end + 1;
  }
  if (output.sampleType == SF_FORMAT_PCM_S8 || output.sampleType == SF_FORMAT_PCM_U8) {
    output.sampleType = EightBitType(output.container);
  }
  if (Writable(output.Code(), channels, rate)) {
    return true;
  }
  if (!typeNamed) {
    for (int candidate : {int(SF_FORMAT_FLOAT), int(SF_FORMAT_PCM_24), int(SF_FORMAT_PCM_16),
                          int(SF_FORMAT_VORBIS)}) {
      if (Writable(output.container | candidate, channels, rate)) {
        output.sampleType = candidate;
        return true;
      }
    }
  }
  error = "cannot write " + output.Describe() + " with " + std::to_string(channels) +
          " channels at " + std::to_string(rate) + " Hz";
  return false;
}

bool TAudioFormat::CheckWords(const std::string& formatWords, std::string& error) {
  TAudioFormat input{SF_FORMAT_WAV, SF_FORMAT_FLOAT};
  TAudioFormat output;
  std::string unknown;
  // Choose reports an unknown word before it checks the combination.
  if (!Choose(input, formatWords, 1, 44100, output, unknown) && unknown.rfind("unknown", 0) == 0) {
    error = unknown;
    return false;
  }
  return true;
}

std::string TAudioFormat::WordsForName(const std::string& formatWords, const std::string& path,
                                       const TAudioFormat& input) {
  size_t start = 0;
  while (start < formatWords.size()) {
    size_t end = formatWords.find(',', start);
    if (end == std::string::npos) {
      end = formatWords.size();
    }
    const std::string word = formatWords.substr(start, end - start);
    for (const TNamedCode& named : kContainers) {
      if (word == named.word) {
        return formatWords;  // a container is named already
      }
    }
    start = end + 1;
  }
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return formatWords;
  }
  std::string ending = path.substr(dot + 1);
  for (char& c : ending) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  struct TEnding {
    const char* ending;
    const char* words;
    int code;
  };
  constexpr TEnding kOtherEndings[] = {{"aif", "aiff", SF_FORMAT_AIFF},
                                       {"oga", "ogg", SF_FORMAT_OGG},
                                       {"opus", "ogg,opus", SF_FORMAT_OGG}};
  const char* word = nullptr;
  int code = 0;
  for (const TNamedCode& named : kContainers) {
    if (ending == named.word) {
      word = named.word;
      code = named.code;
    }
  }
  for (const TEnding& other : kOtherEndings) {
    if (ending == other.ending) {
      word = other.words;
      code = other.code;
    }
  }
  const bool sameWav = code == SF_FORMAT_WAV &&
                       (input.container == SF_FORMAT_WAV || input.container == SF_FORMAT_WAVEX);
  if (word == nullptr || code == input.container || sameWav) {
    return formatWords;
  }
  return formatWords.empty() ? std::string(word) : std::string(word) + "," + formatWords;
}

std::string TAudioFormat::KnownWords() {
  std::string words;
  for (const TNamedCode& named : kContainers) {
    words += (words.empty() ? "" : ", ") + std::string(named.word);
  }
  for (const TNamedCode& named : kSampleTypes) {
    words += ", " + std::string(named.word);
  }
  return words;
}

std::string TAudioFormat::StreamableWords() {
  std::string words;
  for (const TNamedCode& named : kContainers) {
    if (named.streamable) {
      words += (words.empty() ? "" : ", ") + std::string(named.word);
    }
  }
  const size_t last = words.rfind(", ");
  return last == std::string::npos ? words : words.replace(last, 2, " or ");
}
