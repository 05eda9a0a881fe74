// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <string>

// libsndfile keeps the error of a failed open in one variable for the whole program: a
// thread opening a sound holds this lock from the open until it has read that message.
std::mutex& SoundOpenMutex();

// The container and sample type of an audio file, as libsndfile format codes, and the
// choice of the output format from the input's and the --format words.
struct TAudioFormat {
  int container = 0;   // SF_FORMAT_TYPEMASK part, e.g. SF_FORMAT_WAV
  int sampleType = 0;  // SF_FORMAT_SUBMASK part, e.g. SF_FORMAT_FLOAT

  int Code() const { return container | sampleType; }

  // Bits of an integer sample type that is read and written exactly through 32-bit
  // integers (8, 16, 20, 24 or 32), 0 for float, double, lossy and companded types.
  int IntegerBits() const;

  // Bytes one sample takes at most (8 for the sample types it does not know).
  int SampleBytes() const;

  // True for the sample types that do not give back the samples written: perceptual
  // codecs (Vorbis, Opus, MPEG), ADPCM and GSM. (The 8-bit u-law and A-law give back
  // the codes they decoded to, so they are not counted.)
  bool IsLossy() const;

  // True for the float and double sample types, which hold levels above full scale.
  bool IsFloat() const;

  // "WAV float", "FLAC 24-bit" and the like.
  std::string Describe() const;

  // The output format: the input's container and sample type, with the words of
  // formatWords (comma-separated container and sample-type names, empty for none)
  // taking their place. When only the container is named and it cannot hold the input's
  // sample type, the first of float, 24-bit, 16-bit and Vorbis it holds is chosen.
  // False with a message for an unknown word or a combination libsndfile cannot write;
  // channels and rate are those of the stream, for that check.
  static bool Choose(const TAudioFormat& input, const std::string& formatWords, int channels,
                     int rate, TAudioFormat& output, std::string& error);

  // True when every comma-separated word is a known container or sample type; else
  // false with a message naming the first unknown one.
  static bool CheckWords(const std::string& formatWords, std::string& error);

  // The words --format accepts, for the help text.
  static std::string KnownWords();

  // formatWords with the container the name's ending names (wav, w64, rf64, aif, aiff,
  // caf, au, flac, ogg, oga, opus; any case) put first, when formatWords names none and
  // the input's container is another: so "out.flac" is written as FLAC. Unchanged for
  // other endings, and for a WAV name when the input is WAV or WAVEX.
  static std::string WordsForName(const std::string& formatWords, const std::string& path,
                                  const TAudioFormat& input);

  // The --format containers written front to back, without seeking, so that they can go
  // to a stream (a pipe, a device): "wav, au, flac or ogg" (WAV with a header of the
  // streaming convention, WavStreamHeader).
  static std::string StreamableWords();
};
