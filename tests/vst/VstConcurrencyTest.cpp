// SPDX-License-Identifier: MIT
// A host automating parameters and switching programs on one thread while the audio
// thread runs processReplacing: free of data races (run under ThreadSanitizer), and the
// output stays finite and under the loudest ceiling the programs use.
#include <atomic>
#include <thread>

#include "VstTestHost.h"

using namespace vsthost;

namespace {

class VstConcurrencyTest : public VstHostTest {};

TEST_F(VstConcurrencyTest, AutomationDuringProcessing) {
  TScriptedHost host;
  host.sampleRate = 8000;
  TPlugin plugin(host);
  plugin.Dispatch(kOpen);
  plugin.Resume();

  const Channels input = TestSignal(2, 512);
  std::atomic<bool> done{false};
  float peak = 0.0f;
  bool finite = true;
  std::thread audio([&] {
    std::vector<float> left(512);
    std::vector<float> right(512);
    float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
    float* out[2] = {left.data(), right.data()};
    for (int32_t block = 0; block < 400; ++block) {
      plugin.ProcessReplacing(in, out, 512);
      for (size_t i = 0; i < left.size(); ++i) {
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
      }
    }
    done.store(true);
  });

  hgtest::TRng rng(1u);
  int32_t changes = 0;
  while (!done.load() || changes < 1000) {
    const int32_t what = rng.Below(16);
    const float value = static_cast<float>(rng.Below(65536)) / 65535.0f;
    if (what < 3) {
      plugin.Dispatch(kSetProgram, 0, rng.Below(16));
    } else {
      plugin.SetParameter(what % 3, value);
      plugin.GetParameter(what % 3);
    }
    ++changes;
  }
  audio.join();
  plugin.Suspend();
  EXPECT_TRUE(finite);
  EXPECT_LE(peak, 1.0001f);
}

}  // namespace
