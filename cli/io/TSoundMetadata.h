// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a sound file carries besides its samples, as far as libsndfile reads and writes
// it: the channel map (WAVE_FORMAT_EXTENSIBLE mask, CAF layout), the ten standard
// strings, Broadcast WAV information (bext), cue points, instrument and loop points
// (smpl, AIFF INST/MARK), cart chunk information and the Ambisonic flag. Read from the
// input, set on the output before its first sample, and compared with what the written
// file holds, so that the summary can name what did not survive. Main thread only.
class TSoundMetadata {
 public:
  // Reads everything file (open for reading, of 'channels' channels) carries.
  void Read(SNDFILE* file, int channels);

  // Sets everything on file, open for writing and not yet written to. Items the
  // output's format refuses are left out.
  void Write(SNDFILE* file) const;

  // The channel map, SF_CHANNEL_MAP_* per channel; empty when the file has none.
  const std::vector<int>& ChannelMap() const { return channelMap_; }

  // What this holds and 'kept' does not, named for the summary ("cue points", "title").
  std::vector<std::string> Missing(const TSoundMetadata& kept) const;

  // What the input file at path holds that libsndfile cannot carry at all, named for the
  // summary: ACID loop information, RIFF/AIFF chunks it does not read (iXML, labels,
  // ID3, ...), FLAC and Ogg comment fields beyond its standard strings, FLAC pictures
  // and cue sheets. 'file' is the open input.
  static std::vector<std::string> Uncarried(SNDFILE* file, const std::string& path);

 private:
  std::vector<int> channelMap_;         // SF_CHANNEL_MAP_* per channel, empty for none
  std::map<int, std::string> strings_;  // SF_STR_* -> text
  std::vector<char> broadcast_;         // an SF_BROADCAST_INFO_VAR, empty for none
  std::vector<uint32_t> cues_;          // an SF_CUES_VAR, empty for none
  std::optional<SF_INSTRUMENT> instrument_;
  std::vector<char> cart_;  // an SF_CART_INFO_VAR, empty for none
  int ambisonic_ = SF_AMBISONIC_NONE;
};
