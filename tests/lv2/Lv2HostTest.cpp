// SPDX-License-Identifier: MIT
// The LV2 plug-ins in a host built on lilv, the library real hosts use: found through
// LV2_PATH in the build tree, described as intended, instantiated only at usable rates,
// and, run over blocks of odd sizes (in place and not, with settings changing between
// blocks), giving the C interface's audio bit for bit at the same settings in dB. The
// latency port and the gain-reduction meter, delayed with the audio, are checked against
// what the audio shows.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BitCompare.h"
#include "TMusicSource.h"
#include "SettingScales.h"
#include "harrowgleam.h"

namespace {

constexpr const char* kStereo = "https://harrowgleam.org/lv2/stereo";
constexpr const char* kMono = "https://harrowgleam.org/lv2/mono";
constexpr uint32_t kInputGain = 0;
constexpr uint32_t kOutCeiling = 1;
constexpr uint32_t kSoftness = 2;
constexpr uint32_t kLatency = 3;
constexpr uint32_t kReduction = 4;
constexpr uint32_t kFirstAudio = 5;
// The latency at the highest whole rate the plug-ins run at: the top of the port's range.
constexpr float kHighestLatency = static_cast<float>(2147483647 / 8 - 1);
constexpr const char* kPortGroups = "http://lv2plug.in/ns/ext/port-groups#";

// One lilv world for the program, loaded from LV2_PATH as a host loads it; LV2_PATH is
// the build tree's lib/lv2 unless the environment gives one (an absolute path: lilv
// cannot take a relative one).
class TWorld {
 public:
  static TWorld& Get() {
    static TWorld world;
    return world;
  }
  LilvWorld* world;
  const LilvPlugin* Find(const char* uri) const {
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return plugin;
  }
  LilvNode* Uri(const char* uri) const { return lilv_new_uri(world, uri); }

 private:
  TWorld() : world(nullptr) {
    setenv("LV2_PATH", HG_LV2_PATH, 0);
    world = lilv_world_new();
    lilv_world_load_all(world);
  }
  ~TWorld() { lilv_world_free(world); }
};

// Settings as a user gives them: dB, dBFS and the softness step (any float the host
// writes into the control ports).
struct TSettings {
  float gainDb;
  float ceilingDb;
  float softness;
};

// The C interface at the same settings, converted as the plug-in converts them.
void SetC(HG_Instance* c, const TSettings& s) {
  HG_SetParameters(c, InputGainOfDb(s.gainDb), OutCeilingOfDb(s.ceilingDb),
                   SoftnessStepOf(s.softness));
}

// One plug-in instance, its control ports held here and its audio ports connected per run.
class TPlugin {
 public:
  TPlugin(const char* uri, double rate) {
    const LilvPlugin* plugin = TWorld::Get().Find(uri);
    if (plugin != nullptr) {
      const LV2_Feature* const features[] = {nullptr};
      instance = lilv_plugin_instantiate(plugin, rate, features);
      channels = static_cast<int32_t>(lilv_plugin_get_num_ports(plugin) - kFirstAudio - 1) / 2;
    }
    if (instance != nullptr) {
      for (uint32_t p = 0; p < kFirstAudio; ++p) {
        lilv_instance_connect_port(instance, p, &controls[p]);
      }
      // The high-pass switch, after the audio ports; off.
      lilv_instance_connect_port(instance, kFirstAudio + 2 * static_cast<uint32_t>(channels),
                                 &highPass);
    }
  }
  ~TPlugin() {
    if (instance != nullptr) {
      if (active) {
        lilv_instance_deactivate(instance);
      }
      lilv_instance_free(instance);
    }
  }
  TPlugin(const TPlugin&) = delete;
  TPlugin& operator=(const TPlugin&) = delete;

  void Activate() {
    lilv_instance_activate(instance);
    active = true;
  }
  void Deactivate() {
    lilv_instance_deactivate(instance);
    active = false;
  }
  void Set(const TSettings& s) {
    controls[kInputGain] = s.gainDb;
    controls[kOutCeiling] = s.ceilingDb;
    controls[kSoftness] = s.softness;
  }
  void Run(const float* const* in, float* const* out, uint32_t n) {
    for (int32_t c = 0; c < channels; ++c) {
      lilv_instance_connect_port(instance, kFirstAudio + static_cast<uint32_t>(c),
                                 const_cast<float*>(in[c]));
      lilv_instance_connect_port(instance, kFirstAudio + static_cast<uint32_t>(channels + c),
                                 out[c]);
    }
    lilv_instance_run(instance, n);
  }

  LilvInstance* instance = nullptr;
  int32_t channels = 0;
  bool active = false;
  float controls[kFirstAudio] = {0.0f, 0.0f, 0.0f, -1.0f, 1.0f};
  float highPass = 0.0f;
};

using hgtest::SameBits;

TEST(Lv2Host, FindsBothPluginsInTheBuildTree) {
  const TWorld& w = TWorld::Get();
  LilvNode* limiterClass = w.Uri(LV2_CORE__LimiterPlugin);
  LilvNode* rdfType = w.Uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* hardRt = w.Uri(LV2_CORE__hardRTCapable);
  LilvNode* inPlaceBroken = w.Uri(LV2_CORE__inPlaceBroken);
  for (const char* uri : {kStereo, kMono}) {
    SCOPED_TRACE(uri);
    const LilvPlugin* plugin = w.Find(uri);
    ASSERT_NE(plugin, nullptr) << "not found through LV2_PATH";
    const std::string bundle = lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin));
    EXPECT_EQ(bundle, "file://" HG_LV2_PATH "/harrowgleam.lv2/");
    EXPECT_TRUE(lilv_plugin_verify(plugin));
    LilvNodes* types = lilv_plugin_get_value(plugin, rdfType);
    EXPECT_TRUE(lilv_nodes_contains(types, limiterClass));
    lilv_nodes_free(types);
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, hardRt));
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, inPlaceBroken));
    EXPECT_TRUE(lilv_plugin_has_latency(plugin));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), kLatency);
    // The creator hosts show (Ardour's), from the project's maintainer.
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    ASSERT_NE(author, nullptr);
    EXPECT_STREQ(lilv_node_as_string(author), "Harrowgleam");
    lilv_node_free(author);
  }
  lilv_node_free(limiterClass);
  lilv_node_free(rdfType);
  lilv_node_free(hardRt);
  lilv_node_free(inPlaceBroken);
}

TEST(Lv2Host, PortsRangesAndDefaults) {
  struct TControl {
    const char* symbol;
    const char* name;
    bool input;
    float minimum, maximum, fallback;
    bool integer;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TControl controls[] = {
      {"input_gain", "Input Gain", true, -12.0f, 24.0f, 0.0f, false},
      {"out_ceiling", "Out Ceiling", true, -18.0f, 0.0f, 0.0f, false},
      {"softness", "Softness", true, -5.0f, 5.0f, 0.0f, true},
      {"latency", "Latency", false, 0.0f, kHighestLatency, nan, true},
      {"gain_reduction", "Gain Reduction", false, -60.0f, 0.0f, 0.0f, false},
  };
  const TWorld& w = TWorld::Get();
  LilvNode* controlPort = w.Uri(LV2_CORE__ControlPort);
  LilvNode* audioPort = w.Uri(LV2_CORE__AudioPort);
  LilvNode* inputPort = w.Uri(LV2_CORE__InputPort);
  LilvNode* outputPort = w.Uri(LV2_CORE__OutputPort);
  LilvNode* integer = w.Uri(LV2_CORE__integer);
  LilvNode* latencyDesignation = w.Uri(LV2_CORE__latency);
  LilvNode* toggled = w.Uri(LV2_CORE__toggled);
  LilvNode* designation = w.Uri(LV2_CORE__designation);
  LilvNode* symbolPredicate = w.Uri(LV2_CORE__symbol);
  LilvNode* rdfType = w.Uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* groupPredicate = w.Uri((std::string(kPortGroups) + "group").c_str());
  struct TLayout {
    const char* uri;
    std::vector<std::string> audio;     // inputs, then outputs
    const char* group;                  // the class of both groups
    std::vector<std::string> channels;  // the designation of each channel
  };
  for (const TLayout& layout :
       {TLayout{kStereo, {"in_l", "in_r", "out_l", "out_r"}, "StereoGroup", {"left", "right"}},
        TLayout{kMono, {"in", "out"}, "MonoGroup", {"center"}}}) {
    SCOPED_TRACE(layout.uri);
    const LilvPlugin* plugin = w.Find(layout.uri);
    ASSERT_NE(plugin, nullptr);
    const uint32_t highPassPort = kFirstAudio + static_cast<uint32_t>(layout.audio.size());
    const uint32_t truePeakPort = highPassPort + 1;
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), truePeakPort + 1);
    std::vector<float> mins(truePeakPort + 1);
    std::vector<float> maxs(mins.size());
    std::vector<float> defs(mins.size());
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    for (uint32_t i = 0; i < kFirstAudio; ++i) {
      const TControl& want = controls[i];
      SCOPED_TRACE(want.symbol);
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), want.symbol);
      LilvNode* name = lilv_port_get_name(plugin, port);
      EXPECT_STREQ(lilv_node_as_string(name), want.name);
      lilv_node_free(name);
      EXPECT_TRUE(lilv_port_is_a(plugin, port, controlPort));
      EXPECT_TRUE(lilv_port_is_a(plugin, port, want.input ? inputPort : outputPort));
      EXPECT_EQ(lilv_port_has_property(plugin, port, integer), want.integer);
      const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
      EXPECT_TRUE(same(mins[i], want.minimum)) << mins[i];
      EXPECT_TRUE(same(maxs[i], want.maximum)) << maxs[i];
      EXPECT_TRUE(same(defs[i], want.fallback)) << defs[i];
    }
    // The softness steps, each labelled.
    LilvScalePoints* points =
        lilv_port_get_scale_points(plugin, lilv_plugin_get_port_by_index(plugin, kSoftness));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(lilv_scale_points_size(points), 11u);
    std::vector<bool> seen(11, false);
    LILV_FOREACH(scale_points, it, points) {
      const LilvScalePoint* point = lilv_scale_points_get(points, it);
      const int step = lilv_node_as_int(lilv_scale_point_get_value(point));
      ASSERT_GE(step, -5);
      ASSERT_LE(step, 5);
      seen[static_cast<size_t>(step + 5)] = true;
      EXPECT_GT(std::strlen(lilv_node_as_string(lilv_scale_point_get_label(point))), 0u);
    }
    lilv_scale_points_free(points);
    EXPECT_EQ(seen, std::vector<bool>(11, true));
    EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, outputPort, latencyDesignation),
              lilv_plugin_get_port_by_index(plugin, kLatency));
    // The audio ports: an input and an output group of the plug-in's kind, each port
    // designated as its channel, so that hosts see the pair (GStreamer lists the stereo
    // plug-in only so).
    for (size_t a = 0; a < layout.audio.size(); ++a) {
      SCOPED_TRACE(layout.audio[a]);
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kFirstAudio + a);
      const bool input = a < layout.audio.size() / 2;
      EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), layout.audio[a]);
      EXPECT_TRUE(lilv_port_is_a(plugin, port, audioPort));
      EXPECT_TRUE(lilv_port_is_a(plugin, port, input ? inputPort : outputPort));
      LilvNodes* groups = lilv_port_get_value(plugin, port, groupPredicate);
      ASSERT_EQ(lilv_nodes_size(groups), 1u);
      const LilvNode* group = lilv_nodes_get_first(groups);
      EXPECT_EQ(std::string(lilv_node_as_uri(group)),
                std::string(layout.uri) + (input ? "#in" : "#out"));
      LilvNodes* kinds = lilv_world_find_nodes(w.world, group, rdfType, nullptr);
      LilvNode* kind = w.Uri((std::string(kPortGroups) + layout.group).c_str());
      EXPECT_TRUE(lilv_nodes_contains(kinds, kind));
      lilv_node_free(kind);
      lilv_nodes_free(kinds);
      LilvNode* symbol = lilv_world_get(w.world, group, symbolPredicate, nullptr);
      ASSERT_NE(symbol, nullptr);
      EXPECT_STREQ(lilv_node_as_string(symbol), input ? "in" : "out");
      lilv_node_free(symbol);
      lilv_nodes_free(groups);
      LilvNodes* roles = lilv_port_get_value(plugin, port, designation);
      ASSERT_EQ(lilv_nodes_size(roles), 1u);
      const size_t channel = input ? a : a - layout.audio.size() / 2;
      EXPECT_EQ(std::string(lilv_node_as_uri(lilv_nodes_get_first(roles))),
                std::string(kPortGroups) + layout.channels[channel]);
      lilv_nodes_free(roles);
    }
    // The high-pass and true-peak switches, after the audio ports: toggles, off.
    for (const auto& [index, symbol] :
         {std::pair{highPassPort, "high_pass"}, std::pair{truePeakPort, "true_peak"}}) {
      SCOPED_TRACE(symbol);
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
      EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), symbol);
      EXPECT_TRUE(lilv_port_is_a(plugin, port, controlPort));
      EXPECT_TRUE(lilv_port_is_a(plugin, port, inputPort));
      EXPECT_TRUE(lilv_port_has_property(plugin, port, toggled));
      EXPECT_EQ(mins[index], 0.0f);
      EXPECT_EQ(maxs[index], 1.0f);
      EXPECT_EQ(defs[index], 0.0f);
    }
  }
  for (LilvNode* node : {controlPort, audioPort, inputPort, outputPort, integer, latencyDesignation,
                         toggled, designation, symbolPredicate, rdfType, groupPredicate}) {
    lilv_node_free(node);
  }
}

TEST(Lv2Host, InstantiatesOnlyAtUsableRates) {
  for (const char* uri : {kStereo, kMono}) {
    for (const double rate : {0.0, -48000.0, 4.0, 7.0, 7.999, std::nan(""), 1e300}) {
      TPlugin plugin(uri, rate);
      EXPECT_EQ(plugin.instance, nullptr) << uri << " at " << rate;
    }
    for (const double rate : {8.0, 8.5, 22050.0, 44100.0, 48000.0, 384000.0}) {
      TPlugin plugin(uri, rate);
      EXPECT_NE(plugin.instance, nullptr) << uri << " at " << rate;
    }
  }
}

// The latency port holds N - 1 for the instantiation rate after every run, a run of
// no samples, one before activation and one after a restart included.
TEST(Lv2Host, LatencyPortAfterEveryRun) {
  struct TCase {
    double rate;
    float latency;
  };
  for (const TCase& c : {TCase{44100.0, 5511.0f}, TCase{48000.0, 5999.0f}, TCase{8.0, 0.0f},
                         TCase{96000.5, 11999.0f}}) {
    for (const char* uri : {kStereo, kMono}) {
      SCOPED_TRACE(std::string(uri) + " at " + std::to_string(c.rate));
      TPlugin plugin(uri, c.rate);
      ASSERT_NE(plugin.instance, nullptr);
      std::vector<float> a(300, 0.25f), b(300, -0.5f), out1(300), out2(300);
      const float* in[2] = {a.data(), b.data()};
      float* out[2] = {out1.data(), out2.data()};
      plugin.Run(in, out, 0);
      EXPECT_EQ(plugin.controls[kLatency], c.latency) << "before activation";
      plugin.Activate();
      for (const uint32_t n : {0u, 1u, 300u, 0u}) {
        plugin.controls[kLatency] = -1.0f;
        plugin.Run(in, out, n);
        EXPECT_EQ(plugin.controls[kLatency], c.latency) << "run of " << n;
      }
      plugin.Deactivate();
      plugin.Activate();
      plugin.controls[kLatency] = -1.0f;
      plugin.Run(in, out, 0);
      EXPECT_EQ(plugin.controls[kLatency], c.latency) << "after a restart";
    }
  }
}

// Block sizes as hosts give them, and odd ones.
constexpr uint32_t kBlocks[] = {1, 7, 64, 333, 0, 1000, 4099, 2, 517, 128, 3, 2048, 999};

// Runs the plug-in and the C interface side by side over `blocks` blocks of music,
// switching to the next settings every `every` blocks, in place on every third block,
// and expects the same output bit for bit in every block.
void ExpectSameAsC(const char* uri, double rate, const std::vector<TSettings>& settings,
                   int32_t blocks, int32_t every, uint32_t seed) {
  TPlugin plugin(uri, rate);
  ASSERT_NE(plugin.instance, nullptr);
  const int32_t channels = plugin.channels;
  HG_Instance* c = HG_Create();
  ASSERT_NE(c, nullptr);
  hgtest::TMusicSource music(seed, static_cast<int32_t>(rate));
  std::vector<float> in[2], outPlugin[2], outC[2];
  for (int32_t ch = 0; ch < 2; ++ch) {
    in[ch].resize(4099);
    outPlugin[ch].resize(4099);
    outC[ch].resize(4099);
  }
  const float* inputs[2] = {in[0].data(), in[1].data()};
  float* pluginOut[2] = {outPlugin[0].data(), outPlugin[1].data()};
  float* cOut[2] = {outC[0].data(), outC[1].data()};

  for (int32_t cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE("activation " + std::to_string(cycle));
    plugin.Activate();
    ASSERT_EQ(HG_OnStart(c, static_cast<int32_t>(rate), channels), 1);
    int64_t position = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      const TSettings& s = settings[static_cast<size_t>(b / every) % settings.size()];
      plugin.Set(s);
      SetC(c, s);
      const uint32_t n = kBlocks[static_cast<size_t>(b) % std::size(kBlocks)];
      float* fill[2] = {in[0].data(), in[1].data()};
      music.Fill(fill, 2, static_cast<int32_t>(n));
      HG_Process(c, inputs, cOut, static_cast<int32_t>(n));
      const bool inPlace = b % 3 == 2;
      if (inPlace) {
        for (int32_t ch = 0; ch < channels; ++ch) {
          std::memcpy(outPlugin[ch].data(), in[ch].data(), n * sizeof(float));
        }
        plugin.Run(const_cast<const float* const*>(pluginOut), pluginOut, n);
      } else {
        plugin.Run(inputs, pluginOut, n);
      }
      for (int32_t ch = 0; ch < channels; ++ch) {
        for (uint32_t i = 0; i < n; ++i) {
          if (!SameBits(outPlugin[ch][i], outC[ch][i])) {
            FAIL() << "block " << b << (inPlace ? " (in place)" : "") << ", channel " << ch
                   << ", sample " << position + i << ": " << outPlugin[ch][i] << " against "
                   << outC[ch][i];
          }
        }
      }
      position += n;
    }
    plugin.Deactivate();
    HG_OnStop(c, 0, nullptr, 0, nullptr);
  }
  HG_Release(c);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(Lv2Host, SameAudioAsTheCInterfaceAtFixedSettings) {
  // In range, at the ends, between steps, and out of range (clamped) or NaN (default).
  const TSettings table[] = {
      {0.0f, 0.0f, 0.0f},    {6.0f, -3.0f, -5.0f},  {24.0f, -18.0f, 5.0f},
      {-12.0f, 0.0f, 2.0f},  {3.3f, -0.45f, -1.4f}, {11.71f, -6.02f, 2.5f},
      {40.0f, -30.0f, 9.0f}, {kNaN, kNaN, kNaN},    {-kInf, kInf, -kInf},
  };
  for (const char* uri : {kStereo, kMono}) {
    for (const TSettings& s : table) {
      SCOPED_TRACE(std::string(uri) + " at " + std::to_string(s.gainDb) + " dB, " +
                   std::to_string(s.ceilingDb) + " dBFS, step " + std::to_string(s.softness));
      ExpectSameAsC(uri, 48000.0, {s}, 40, 40, 11u);
    }
  }
}

TEST(Lv2Host, SameAudioAsTheCInterfaceWhileSettingsChange) {
  const std::vector<TSettings> automation = {
      {9.0f, -1.0f, 0.0f}, {15.0f, -4.5f, -3.0f}, {2.0f, -0.1f, 4.0f}, {24.0f, -12.0f, 1.0f}};
  ExpectSameAsC(kStereo, 44100.0, automation, 120, 3, 5u);
  ExpectSameAsC(kMono, 48000.0, automation, 120, 1, 6u);
}

// Silence comes out of an instance that was never activated.
TEST(Lv2Host, SilenceBeforeActivation) {
  TPlugin plugin(kStereo, 48000.0);
  ASSERT_NE(plugin.instance, nullptr);
  std::vector<float> a(256, 0.5f), b(256, -0.5f), out1(256, 7.0f), out2(256, 7.0f);
  const float* in[2] = {a.data(), b.data()};
  float* out[2] = {out1.data(), out2.data()};
  plugin.Run(in, out, 256);
  EXPECT_EQ(out1, std::vector<float>(256, 0.0f));
  EXPECT_EQ(out2, std::vector<float>(256, 0.0f));
  EXPECT_EQ(plugin.controls[kReduction], 0.0f);
}

// A test tone per channel: a few partials under a swell, peaking at `peak`, never exactly
// zero, and with half-waves far shorter than the delay line.
void Tone(std::vector<float>& out, int32_t channel, double rate, double peak) {
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.5 + 0.5 * std::sin(2.0 * M_PI * 1.7 * t + channel);
    const double x = std::sin(2.0 * M_PI * (97.0 + 31.0 * channel) * t) * 0.7 +
                     std::sin(2.0 * M_PI * 1013.0 * t) * 0.3;
    out[i] = static_cast<float>(peak * swell * x + 1e-4);
  }
}

// The deepest reduction in dB the audio shows for the half-waves each sample index
// finishes: indices where no reduced half-wave finishes hold 0. A half-wave runs from one
// zero crossing to the next (the engine's crossing test), finishes at the next, and its
// gain is output / input at its largest sample, relative to input gain x ceiling.
std::vector<double> ReductionFinishedAt(const std::vector<float>& in, const std::vector<float>& out,
                                        int32_t latency, float unlimitedGain) {
  std::vector<double> finished(in.size(), 0.0);
  const float seed = in[0] != 0.0f ? -in[0] : 1.0f;
  float prev = seed;
  size_t start = 0;
  bool started = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const float x = in[i];
    if (prev * x <= 0.0f && prev != 0.0f) {
      if (started) {
        size_t loudest = start;
        for (size_t k = start; k < i; ++k) {
          if (std::fabs(in[k]) > std::fabs(in[loudest])) {
            loudest = k;
          }
        }
        const size_t shown = loudest + static_cast<size_t>(latency);
        if (shown < out.size() && std::fabs(in[loudest]) > 1e-3f) {
          const double g = static_cast<double>(out[shown]) / in[loudest] / unlimitedGain;
          finished[i] = std::min(0.0, 20.0 * std::log10(g));
        }
      }
      start = i;
      started = true;
    }
    prev = x;
  }
  return finished;
}

// The meter after each run shows the deepest reduction among the half-waves finished
// during earlier runs whose output it is: a run's half-waves count at its last input
// position, and show when the output reaches that position, to within one slot of the
// meter's delay (64 samples). Exactly 0 while none is reduced.
TEST(Lv2Host, MeterShowsTheReductionWithTheAudio) {
  const double rate = 48000.0;
  const int64_t latency = 5999;
  const int64_t slot = 64;
  struct TCase {
    const char* uri;
    TSettings settings;
    double peak;
    bool reduces;
  };
  for (const TCase& c : {TCase{kStereo, {6.0f, -2.0f, 0.0f}, 1.6, true},
                         TCase{kMono, {0.0f, -6.0f, -5.0f}, 3.0, true},
                         TCase{kStereo, {0.0f, 0.0f, 0.0f}, 0.9, false}}) {
    SCOPED_TRACE(c.uri);
    TPlugin plugin(c.uri, rate);
    ASSERT_NE(plugin.instance, nullptr);
    const int32_t channels = plugin.channels;
    const size_t length = 3 * 48000;
    std::vector<float> in[2], out[2];
    for (int32_t ch = 0; ch < 2; ++ch) {
      in[ch].resize(length);
      out[ch].resize(length);
      Tone(in[ch], ch, rate, c.peak);
    }
    // What the C interface applies at the same settings.
    HG_Instance* ci = HG_Create();
    SetC(ci, c.settings);
    ASSERT_EQ(HG_OnStart(ci, 48000, channels), 1);
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    HG_Process(ci, inputs, outputs, static_cast<int32_t>(length));
    HG_OnStop(ci, 0, nullptr, 0, nullptr);
    HG_Release(ci);
    const float unlimited = InputGainOfDb(c.settings.gainDb) * OutCeilingOfDb(c.settings.ceilingDb);
    std::vector<double> finished[2];
    for (int32_t ch = 0; ch < channels; ++ch) {
      finished[ch] = ReductionFinishedAt(in[ch], out[ch], static_cast<int32_t>(latency), unlimited);
    }

    // The runs: their input spans, and the deepest reduction finished in each, which
    // counts at the run's last position.
    struct TSpan {
      int64_t start, end;
      double reduction;
    };
    std::vector<TSpan> runs;
    for (int64_t position = 0, b = 0; position + 4099 + 2000 < static_cast<int64_t>(length); ++b) {
      const int64_t n = kBlocks[static_cast<size_t>(b) % std::size(kBlocks)];
      TSpan span{position, position + n, 0.0};
      for (int32_t ch = 0; ch < channels; ++ch) {
        for (int64_t i = position; i < position + n; ++i) {
          span.reduction = std::min(span.reduction, finished[ch][static_cast<size_t>(i)]);
        }
      }
      runs.push_back(span);
      position += n;
    }

    plugin.Set(c.settings);
    plugin.Activate();
    std::vector<float> scratch[2] = {std::vector<float>(4099), std::vector<float>(4099)};
    float* pluginOut[2] = {scratch[0].data(), scratch[1].data()};
    int32_t reducedRuns = 0;
    double deepest = 0.0;
    for (size_t r = 0; r < runs.size(); ++r) {
      const TSpan& run = runs[r];
      const float* blockIn[2] = {in[0].data() + run.start, in[1].data() + run.start};
      plugin.controls[kReduction] = 1.0f;
      plugin.Run(blockIn, pluginOut, static_cast<uint32_t>(run.end - run.start));
      // This run outputs the input positions [from, to): the runs that ended there must
      // show; those ending in a slot that overlaps them may.
      const int64_t from = run.start - latency;
      const int64_t to = run.end - latency;
      double must = 0.0;
      double may = 0.0;
      for (size_t k = 0; k < r; ++k) {
        const int64_t at = runs[k].end - 1;
        const int64_t slotStart = at / slot * slot;
        if (at >= from && at < to) {
          must = std::min(must, runs[k].reduction);
        }
        if (slotStart < to && slotStart + slot > from) {
          may = std::min(may, runs[k].reduction);
        }
      }
      const float meter = plugin.controls[kReduction];
      ASSERT_LE(meter, 0.0f) << "run " << r;
      if (may > -1e-5) {
        ASSERT_NEAR(meter, 0.0, 1e-5) << "run " << r << " at " << run.start;
      } else {
        ASSERT_GE(meter, may - 1e-3) << "run " << r << " at " << run.start;
        ASSERT_LE(meter, must + 1e-3) << "run " << r << " at " << run.start;
      }
      if (meter < -1e-3) {
        ++reducedRuns;
      }
      if (!c.reduces) {
        ASSERT_EQ(meter, 0.0f) << "exactly 0 while nothing is reduced";
      }
      deepest = std::min(deepest, static_cast<double>(meter));
    }
    if (c.reduces) {
      EXPECT_GT(reducedRuns, 20);
      EXPECT_LT(deepest, -3.0);
    } else {
      EXPECT_EQ(reducedRuns, 0);
    }
  }
}

}  // namespace
