// SPDX-License-Identifier: MIT
// harrowgleam analyze: the figures limit prints, without writing anything; with settings,
// the limiter's work predicted as limit does it; many files, folders and JSON Lines.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CliTestSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The number after "key": in a JSON line.
double JsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\":", from);
  EXPECT_NE(at, std::string::npos) << key << " in " << json;
  return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

TEST_F(CliTest, AnalyzeGivesTheFiguresOfLimitAndWritesNothing) {
  WriteAudio(Path("a.wav"), TAudio{48000, 2, kFloatWav, TestSignal(48000 * 3, 2, 8)});
  WriteAudio(Path("b.wav"), TAudio{44100, 1, kFloatWav, Sine(44100 * 2, 1, 44100, 997.0, 0.25)});
  const std::vector<std::string> before = Entries();
  struct TCase {
    std::vector<std::string> settings;
  };
  for (const TCase& c : {TCase{{}}, TCase{{"--gain", "4", "--ceiling", "-1.5"}},
                         TCase{{"--target-lufs", "-12", "--softness", "3"}}}) {
    SCOPED_TRACE(::testing::PrintToString(c.settings));
    std::vector<std::string> analyze = {"analyze", Path("a.wav"), "--json"};
    analyze.insert(analyze.end(), c.settings.begin(), c.settings.end());
    const TRunResult run = RunCli(analyze);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Entries(), before) << "analyze wrote a file";
    std::vector<std::string> limit = {"limit", Path("a.wav"), Path("out.wav"), "--json"};
    limit.insert(limit.end(), c.settings.begin(), c.settings.end());
    const TRunResult limited = RunCli(limit);
    ASSERT_EQ(limited.exitCode, 0) << limited.err;
    std::remove(Path("out.wav").c_str());
    const std::string& a = run.out;
    const std::string& l = limited.out;
    EXPECT_EQ(JsonNumber(a, "sample_peak_dbfs"),
              JsonNumber(l, "sample_peak_dbfs", l.find("\"before\"")));
    if (c.settings.empty()) {
      // At gain 0 limit's input figures are the file's own.
      EXPECT_EQ(JsonNumber(a, "integrated_lufs"),
                JsonNumber(l, "integrated_lufs", l.find("\"after_gain\"")));
      EXPECT_EQ(JsonNumber(a, "true_peak_dbtp"),
                JsonNumber(l, "true_peak_dbtp", l.find("\"after_gain\"")));
      EXPECT_NE(a.find("\"prediction\":null"), std::string::npos) << a;
      continue;
    }
    const size_t prediction = a.find("\"prediction\":{");
    ASSERT_NE(prediction, std::string::npos) << a;
    for (const char* key : {"gain_db", "max_reduction_db", "reduced_percent"}) {
      EXPECT_EQ(JsonNumber(a, key, prediction), JsonNumber(l, key)) << key;
    }
    const size_t after = l.find("\"after\"");
    for (const char* key : {"sample_peak_dbfs", "integrated_lufs", "true_peak_dbtp"}) {
      EXPECT_EQ(JsonNumber(a, key, prediction), JsonNumber(l, key, after)) << key;
    }
  }
  // Many files, a folder among them, one JSON line each; a file that cannot be read fails
  // the run and has its line too.
  WriteFileBytes(Path("bad.wav"), "RIFF....WAVEfmt nothing");
  mkdir(Path("sub").c_str(), 0777);
  WriteAudio(Path("sub/c.wav"), TAudio{48000, 1, kFloatWav, TestSignal(4800, 1, 9)});
  const TRunResult many =
      RunCli({"analyze", Path("b.wav"), Path("bad.wav"), Path("sub"), "--json"});
  EXPECT_EQ(many.exitCode, 1);
  EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 3) << many.out;
  EXPECT_NE(many.out.find("\"input_file\":\"" + Path("sub/c.wav") + "\""), std::string::npos);
  EXPECT_NE(many.out.find("\"status\":\"failed\""), std::string::npos) << many.out;
  // The 0.25 sine: -12.04 dBFS, as text too.
  const TRunResult text = RunCli({"analyze", Path("b.wav")});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NEAR(SummaryValue(text.out, "sample peak"), -12.04, 0.01) << text.out;
  EXPECT_EQ(RunCli({"analyze", Path("b.wav"), "--plot", Path("p.svg")}).exitCode, 2);
}

}  // namespace
