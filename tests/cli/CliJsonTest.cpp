// SPDX-License-Identifier: MIT
// The JSON a script reads: a schema version, the warnings and the error in the object, an
// object for a bad command line too, and names in any encoding carried losslessly.
#include <sys/stat.h>

#include "CliTestSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The one line of JSON in text, which must be all of it.
std::string OneObject(const std::string& text) {
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.rfind("{\"schema\":1,", 0), 0u) << text;
  return text;
}

TEST_F(CliTest, JsonCarriesWarningsErrorsAndTheSchema) {
  // Over-long half-waves: the limiter's limits give a warning, which the object holds.
  std::vector<float> offset(48000 * 2, 0.9f);
  WriteAudio(Path("dc.wav"), TAudio{48000, 1, kFloatWav, offset});
  const TRunResult warned =
      RunCli({"limit", Path("dc.wav"), Path("out.wav"), "--gain", "6", "--json"});
  EXPECT_EQ(warned.exitCode, 0) << warned.err;
  const std::string object = OneObject(warned.out);
  EXPECT_NE(object.find("\"warnings\":[\"the limiter could not apply"), std::string::npos)
      << object;
  EXPECT_NE(object.find("\"status\":\"limited\""), std::string::npos) << object;
  EXPECT_NE(object.find("\"error\":null"), std::string::npos) << object;

  struct TCase {
    std::vector<std::string> arguments;
    const char* status;
    const char* error;
  };
  const TCase cases[] = {
      {{"limit", Path("none.wav"), Path("x.wav"), "--json"}, "failed", "cannot read"},
      {{"limit", Path("dc.wav"), Path("x.wav"), "--json", "--gain", "99"}, "usage", "out of range"},
      {{"limit", "--json", "--frobnicate"}, "usage", "unknown option"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const TRunResult run = RunCli(c.arguments);
    EXPECT_NE(run.exitCode, 0);
    const std::string failure = OneObject(run.out);
    EXPECT_NE(failure.find("\"ok\":false"), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::string("\"status\":\"") + c.status + "\""), std::string::npos)
        << failure;
    EXPECT_NE(failure.find(std::string("\"error\":\"")), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.error), std::string::npos) << failure;
  }
}

// A name in Latin-1 (not UTF-8) comes through as \udcXX escapes, one per byte that is no
// part of valid UTF-8, and valid UTF-8 as itself; no byte is lost or replaced.
TEST_F(CliTest, JsonKeepsNamesThatAreNotUtf8) {
  const std::string name = "caf\xe9-\xc3\xa9t\xe9.wav";  // Latin-1 é, UTF-8 é, Latin-1 é
  WriteAudio(Path(name), TAudio{44100, 1, kFloatWav, TestSignal(4000, 1, 1)});
  const TRunResult run = RunCli({"limit", Path(name), Path("out.wav"), "--json", "--no-loudness"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("caf\\udce9-\xc3\xa9t\\udce9.wav\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\xef\xbf\xbd"), std::string::npos) << "a byte was replaced";
}

}  // namespace
