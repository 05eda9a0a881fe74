// SPDX-License-Identifier: MIT
#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
constexpr double kBeat = 0.5;  // 120 beats per minute
constexpr double kSeconds = 8.0;

// A small fixed-seed noise source (xorshift32), uniform in [-1, 1).
class TNoise {
 public:
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_ = 0x2545F491u;
};

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

}  // namespace

std::vector<float> MakeDemoSignal(int& sampleRate, int& channels) {
  sampleRate = kRate;
  channels = 2;
  const int frames = static_cast<int>(kSeconds * kRate);
  std::vector<double> left(frames, 0.0);
  std::vector<double> right(frames, 0.0);
  TNoise noise;

  // Chords per bar (A minor, F, C, G) as MIDI notes, the bass playing each root.
  const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
  const int roots[4] = {33, 29, 36, 31};
  const auto drumsPlay = [](int bar) { return bar != 2; };

  for (int n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const int bar = static_cast<int>(t / (4 * kBeat)) % 4;
    const double inBeat = std::fmod(t, kBeat);
    const int beat = static_cast<int>(t / kBeat) % 4;
    const double inEighth = std::fmod(t, kBeat / 2.0);
    double centre = 0.0;
    double sideL = 0.0;
    double sideR = 0.0;

    if (drumsPlay(bar)) {
      // Kick on every beat: a falling sine with a fast decay.
      const double kickPhase = 2.0 * kPi * (45.0 * inBeat + 9.0 * (1.0 - std::exp(-inBeat * 30.0)));
      centre += 1.45 * std::exp(-inBeat * 9.0) * std::sin(kickPhase);
      // Snare on beats 2 and 4: noise and a 185 Hz body.
      if (beat == 1 || beat == 3) {
        const double decay = std::exp(-inBeat * 22.0);
        centre += decay * (0.6 * noise.Next() + 0.45 * std::sin(2.0 * kPi * 185.0 * inBeat));
      }
      // Hi-hat on every eighth: short bright noise, a little to the right.
      const double hat = 0.22 * std::exp(-inEighth * 70.0) * noise.Next();
      sideL += 0.7 * hat;
      sideR += hat;
    }

    // Bass: root note in eighths, a few harmonics of a saw, plucked envelope.
    const double bassHz = NoteHz(roots[bar]);
    const double pluck = std::exp(-inEighth * 6.0);
    double saw = 0.0;
    for (int h = 1; h <= 6; ++h) {
      saw += std::sin(2.0 * kPi * bassHz * h * t) / h;
    }
    centre += 0.45 * pluck * saw;

    // Chord tones: soft sines with a slow swell, spread left and right.
    const double inBar = std::fmod(t, 4 * kBeat);
    const double swell =
        std::min(1.0, inBar * 4.0) * (0.75 + 0.25 * std::cos(2.0 * kPi * inBar / 2.0));
    for (int k = 0; k < 3; ++k) {
      const double tone = 0.16 * swell * std::sin(2.0 * kPi * NoteHz(chords[bar][k] + 12) * t);
      (k == 1 ? sideR : sideL) += tone;
      (k == 1 ? sideL : sideR) += 0.5 * tone;
    }
    left[n] = centre + sideL;
    right[n] = centre + sideR;
  }

  // Short fades at both ends so the file starts and ends in silence.
  const int fade = kRate / 100;
  for (int n = 0; n < fade; ++n) {
    const double ramp = static_cast<double>(n) / fade;
    left[n] *= ramp, right[n] *= ramp;
    left[frames - 1 - n] *= ramp, right[frames - 1 - n] *= ramp;
  }
  std::vector<float> interleaved(static_cast<size_t>(frames) * 2);
  for (size_t n = 0; n < left.size(); ++n) {
    interleaved[2 * n] = static_cast<float>(left[n]);
    interleaved[2 * n + 1] = static_cast<float>(right[n]);
  }
  return interleaved;
}
