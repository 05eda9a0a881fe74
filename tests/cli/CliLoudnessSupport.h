// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "CliTestSupport.h"

// What the loudness tests share: their material, the summary's figures, and the shell.

// Material of a few seconds each, written as float WAV.
enum class TMaterial { Music, PinkNoise, ReferenceSine, SpeechLike };

inline constexpr TMaterial kMaterials[] = {TMaterial::Music, TMaterial::PinkNoise,
                                           TMaterial::ReferenceSine, TMaterial::SpeechLike};

// "music", "pink noise", ...: for traces.
const char* NameOf(TMaterial material);

// The name of a test over one material ("pink_noise").
std::string MaterialTestName(const ::testing::TestParamInfo<TMaterial>& info);

// Writes the material at path; folder is scratch room (the music is the tool's demo).
void WriteMaterial(TMaterial material, const std::string& path, const std::string& folder);

// Runs a command line through the shell; its exit status, -1 when it did not exit.
int Shell(const std::string& command);

// The path in single quotes, for the shell.
std::string Quoted(const std::string& path);

// True when the shell finds the program.
bool HasProgram(const std::string& name);

// What ffmpeg's ebur128 filter measures for a file: integrated loudness (LUFS, to three
// decimals, from the last frame's metadata) and true peak (dBTP, from its summary, to one
// decimal); NAN where it printed none. scratch names two files it writes and removes.
struct TFfmpegLoudness {
  double integratedLufs;
  double truePeakDb;
};
TFfmpegLoudness FfmpegLoudness(const std::string& path, const std::string& scratch);
