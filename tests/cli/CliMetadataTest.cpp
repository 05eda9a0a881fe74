// SPDX-License-Identifier: MIT
// What a file holds besides its samples survives the tool: the channel map exactly,
// Broadcast WAV information, cue points, instrument loops and the standard strings; what
// cannot be kept is named in the summary.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CliTestSupport.h"

namespace {

typedef SF_BROADCAST_INFO_VAR(1024) TBroadcast;

// What a fixture carries besides its samples; empty parts are not written.
using TLoops = std::vector<std::pair<uint32_t, uint32_t>>;

struct TExtras {
  std::vector<int> channelMap;
  std::string originator;  // Broadcast WAV: originator and time reference
  uint32_t timeReference = 0;
  std::vector<uint32_t> cuePositions;
  TLoops loops;  // instrument loops: start, end
  std::string title;
};

// Sets the extras on a file open for writing.
void SetExtras(SNDFILE* file, const TExtras& extras) {
  if (!extras.channelMap.empty()) {
    ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(extras.channelMap.data()),
                         int(extras.channelMap.size() * sizeof(int))),
              SF_TRUE);
  }
  if (!extras.originator.empty()) {
    TBroadcast bext{};
    std::snprintf(bext.originator, sizeof bext.originator, "%s", extras.originator.c_str());
    std::snprintf(bext.description, sizeof bext.description, "take 3");
    bext.time_reference_low = extras.timeReference;
    bext.coding_history_size = 0;
    ASSERT_EQ(
        sf_command(file, SFC_SET_BROADCAST_INFO, &bext, int(offsetof(TBroadcast, coding_history))),
        SF_TRUE);
  }
  if (!extras.cuePositions.empty()) {
    SF_CUES cues{};
    cues.cue_count = uint32_t(extras.cuePositions.size());
    for (size_t i = 0; i < extras.cuePositions.size(); ++i) {
      cues.cue_points[i].indx = int32_t(i + 1);
      cues.cue_points[i].position = extras.cuePositions[i];
      cues.cue_points[i].fcc_chunk = 0x61746164;  // "data"
      cues.cue_points[i].sample_offset = extras.cuePositions[i];
    }
    ASSERT_EQ(sf_command(file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
  }
  if (!extras.loops.empty()) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.velocity_hi = instrument.key_hi = 127;
    instrument.loop_count = int(extras.loops.size());
    for (size_t i = 0; i < extras.loops.size(); ++i) {
      instrument.loops[i].mode = SF_LOOP_FORWARD;
      instrument.loops[i].start = extras.loops[i].first;
      instrument.loops[i].end = extras.loops[i].second;
    }
    ASSERT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  }
  if (!extras.title.empty()) sf_set_string(file, SF_STR_TITLE, extras.title.c_str());
}

// Writes a fixture like WriteAudio, with the extras set before the samples.
void WriteWithExtras(const std::string& path, const TAudio& audio, const TExtras& extras) {
  WriteAudio(path, audio, [&](SNDFILE* file) { SetExtras(file, extras); });
}

// The extras a file holds, read the way WriteWithExtras writes them.
TExtras ReadExtras(const std::string& path, int channels) {
  TExtras extras;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return extras;
  extras.channelMap.assign(size_t(channels), 0);
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, extras.channelMap.data(),
                 int(channels * sizeof(int))) != SF_TRUE) {
    extras.channelMap.clear();
  }
  TBroadcast bext{};
  if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
    extras.originator =
        std::string(bext.originator, strnlen(bext.originator, sizeof bext.originator));
    extras.timeReference = bext.time_reference_low;
  }
  SF_CUES cues{};
  if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE) {
    for (uint32_t i = 0; i < cues.cue_count; ++i)
      extras.cuePositions.push_back(cues.cue_points[i].position);
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    for (int i = 0; i < instrument.loop_count; ++i) {
      extras.loops.emplace_back(instrument.loops[i].start, instrument.loops[i].end);
    }
  }
  if (const char* title = sf_get_string(file, SF_STR_TITLE)) extras.title = title;
  sf_close(file);
  return extras;
}

std::string NotKept(const std::string& summary) {
  const size_t at = summary.find("  not kept       ");
  return at == std::string::npos ? "" : summary.substr(at + 17, summary.find('\n', at) - at - 17);
}

// The layout name ffprobe gives the file's first stream.
std::string LayoutName(const std::string& path) {
  std::string name =
      Capture("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 '" + path + "'");
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// The output keeps the input's channel map exactly, in every layout libsndfile writes
// as a WAVE_FORMAT_EXTENSIBLE mask (the layout names are ffprobe's).
TEST_F(CliTest, ChannelMapIsKeptExactly) {
  enum : int {
    L = SF_CHANNEL_MAP_LEFT,
    R = SF_CHANNEL_MAP_RIGHT,
    C = SF_CHANNEL_MAP_CENTER,
    LFE = SF_CHANNEL_MAP_LFE,
    BL = SF_CHANNEL_MAP_REAR_LEFT,
    BR = SF_CHANNEL_MAP_REAR_RIGHT,
    BC = SF_CHANNEL_MAP_REAR_CENTER,
    SL = SF_CHANNEL_MAP_SIDE_LEFT,
    SR = SF_CHANNEL_MAP_SIDE_RIGHT,
  };
  struct TCase {
    const char* layout;
    std::vector<int> map;
  };
  const TCase cases[] = {
      {"5.1(side)", {L, R, C, LFE, SL, SR}},
      {"5.1", {L, R, C, LFE, BL, BR}},
      {"2.1", {L, R, LFE}},
      {"3.0", {L, R, C}},
      {"4.0", {L, R, C, BC}},
      {"quad", {L, R, BL, BR}},
      {"7.1", {L, R, C, LFE, BL, BR, SL, SR}},
  };
  const bool probe = HaveProgram("ffprobe");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.layout);
    const int channels = int(c.map.size());
    const TAudio input{48000, channels, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
                       TestSignal(6000, channels, 5)};
    TExtras extras;
    extras.channelMap = c.map;
    WriteWithExtras(Path("in.wav"), input, extras);
    ASSERT_EQ(ReadExtras(Path("in.wav"), channels).channelMap, c.map) << "the fixture";
    const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "--gain", "6"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadExtras(Path("out.wav"), channels).channelMap, c.map);
    EXPECT_EQ(NotKept(run.out), "");
    if (probe) {
      EXPECT_EQ(LayoutName(Path("out.wav")), c.layout);
      EXPECT_EQ(LayoutName(Path("out.wav")), LayoutName(Path("in.wav")));
    }
  }
  // A container without a place for the map says so.
  const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.flac"), "--format", "flac"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(NotKept(run.out), "channel map");
  if (!probe) GTEST_SKIP() << "SKIPPED: ffprobe is not installed, the layouts were not compared";
}

// Broadcast WAV information, cue points, loops and strings pass into every output that
// can hold them; the summary names what the output cannot hold.
TEST_F(CliTest, MetadataIsKeptOrNamed) {
  TExtras extras;
  extras.originator = "Studio A";
  extras.timeReference = 123456789;
  extras.cuePositions = {100, 2000, 4500};
  extras.loops = {{1000, 3000}};
  extras.title = "Song";
  const TAudio input{44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, TestSignal(6000, 2, 8)};
  WriteWithExtras(Path("in.wav"), input, extras);
  const TExtras stored = ReadExtras(Path("in.wav"), 2);
  ASSERT_EQ(stored.cuePositions, extras.cuePositions) << "the fixture";
  ASSERT_EQ(stored.loops, extras.loops) << "the fixture";

  struct TCase {
    const char* name;
    const char* format;  // --format, empty for the input's
    bool bext, cues, loops, title;
    const char* notKept;
  };
  const TCase cases[] = {
      {"out.wav", "", true, true, true, true, ""},
      {"out.rf64", "rf64", true, false, false, true, "cue points, instrument and loop points"},
      {"out.aiff", "aiff", false, false, false, true,
       "Broadcast WAV information, cue points, instrument and loop points"},
      {"out.flac", "flac", false, false, false, true,
       "Broadcast WAV information, cue points, instrument and loop points"},
      {"out.caf", "caf", false, false, false, true,
       "Broadcast WAV information, cue points, instrument and loop points"},
      {"out.au", "au", false, false, false, false,
       "title, Broadcast WAV information, cue points, instrument and loop points"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"limit", Path("in.wav"), Path(c.name)};
    if (*c.format != '\0') arguments.insert(arguments.end(), {"--format", c.format});
    const TRunResult run = RunCli(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TExtras kept = ReadExtras(Path(c.name), 2);
    EXPECT_EQ(kept.originator, c.bext ? extras.originator : "");
    EXPECT_EQ(kept.timeReference, c.bext ? extras.timeReference : 0u);
    EXPECT_EQ(kept.cuePositions, c.cues ? extras.cuePositions : std::vector<uint32_t>{});
    EXPECT_EQ(kept.loops, c.loops ? extras.loops : TLoops{});
    EXPECT_EQ(kept.title, c.title ? extras.title : "");
    EXPECT_EQ(NotKept(run.out), c.notKept);
  }
}

// What libsndfile cannot carry at all is named: chunks it does not read, and comment
// fields beyond its ten standard strings.
TEST_F(CliTest, UncarriedMetadataIsNamed) {
  const TAudio input{44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, TestSignal(4000, 2, 2)};
  TExtras extras;
  extras.title = "Song";
  WriteWithExtras(Path("in.wav"), input, extras);
  // An iXML chunk appended to the file, the RIFF size grown to match.
  std::string bytes = ReadFileBytes(Path("in.wav"));
  const std::string ixml = "<BWFXML/>\n";
  bytes += "iXML" + std::string{char(ixml.size()), 0, 0, 0} + ixml;
  const uint32_t riffSize = uint32_t(bytes.size() - 8);
  std::memcpy(&bytes[4], &riffSize, 4);
  WriteFileBytes(Path("ixml.wav"), bytes);
  struct TCase {
    std::string input;
    const char* notKept;
  };
  std::vector<TCase> cases = {{"ixml.wav", "'iXML' chunk"}};
  if (HaveProgram("ffmpeg")) {
    for (const char* name : {"tags.flac", "tags.ogg"}) {
      ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + Path("in.wav") +
                             "' -metadata artist=A -metadata MOOD=calm -fflags +bitexact '" +
                             Path(name) + "'")
                                .c_str()),
                0);
      cases.push_back({name, "'MOOD' comment"});
    }
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string before = ReadFileBytes(Path(c.input));
    const TRunResult run = RunCli({"limit", Path(c.input), Path("out-" + c.input)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(NotKept(run.out).find(c.notKept), std::string::npos) << run.out;
    EXPECT_EQ(NotKept(run.out).find("artist"), std::string::npos) << run.out;
    EXPECT_EQ(ReadExtras(Path("out-" + c.input), 2).title, "Song");
    EXPECT_EQ(ReadFileBytes(Path(c.input)), before) << "the input was modified";
  }
  if (cases.size() == 1) {
    GTEST_SKIP() << "SKIPPED: ffmpeg is not installed, the FLAC and Ogg comments were not tried";
  }
}

}  // namespace
