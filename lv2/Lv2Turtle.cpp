// SPDX-License-Identifier: MIT
// Writes harrowgleam.ttl, the description of the two plug-ins, from the effect's parameter
// table and the port layout of Lv2Ports.h: run by the build (hg_lv2_turtle <output>), so a
// name, a range or a port index can never differ between the description, the binary and
// the other formats. Exit status 0, or 1 with a message when the file cannot be written
// or a row has a unit with no LV2 counterpart.
#include <cstdio>
#include <cstring>
#include <string>

#include "EffectParameters.h"
#include "Lv2Ports.h"
#include "TEffect.h"

namespace {

constexpr char kComment[] =
    "Look-ahead peak limiter that gives every half-wave between two zero crossings one "
    "gain, so its peak stays under the ceiling and its shape is kept. Latency: sample rate "
    "/ 8 - 1 samples.";

struct TAudioPort {
  const char* symbol;
  const char* name;
};

// A plug-in's audio ports come in one input and one output group of the port-groups
// vocabulary, each port designated as its channel, so that hosts (GStreamer among
// them) see the stereo pair as one.
struct TPluginText {
  const char* uri;
  const char* name;
  uint32_t channels;
  const char* groupClass;
  const char* designations[2];
  TAudioPort inputs[2];
  TAudioPort outputs[2];
};

const TPluginText kPlugins[] = {
    {kStereoUri,
     "Harrowgleam",
     2,
     "pg:StereoGroup",
     {"pg:left", "pg:right"},
     {{"in_l", "Left In"}, {"in_r", "Right In"}},
     {{"out_l", "Left Out"}, {"out_r", "Right Out"}}},
    {kMonoUri,
     "Harrowgleam Mono",
     1,
     "pg:MonoGroup",
     {"pg:center", nullptr},
     {{"in", "In"}, {}},
     {{"out", "Out"}, {}}},
};

// Who maintains the plug-ins, as hosts show it (Ardour's creator column): the project's
// doap:maintainer, which hosts read for each plug-in of the project.
constexpr char kMaintainer[] = "Harrowgleam";

// The highest rate the plug-ins run at is the effect's largest whole rate; the latency
// port's range covers the latency there.
constexpr double kHighestRate = 2147483647.0;

// The LV2 unit of a row's unit; null when LV2 has none for it.
const char* UnitUri(const char* unit) {
  if (std::strcmp(unit, "dB") == 0 || std::strcmp(unit, "dBFS") == 0) {
    return "units:db";
  }
  return nullptr;
}

// A number as Turtle reads it: a decimal for a continuous row ("-12.0"), an integer for
// a stepped one ("-5"). The table's values are short decimals.
std::string Number(double v, bool integer) {
  char text[32];
  std::snprintf(text, sizeof text, integer ? "%.0f" : "%.1f", v);
  return text;
}

// Turtle's quoted string: the table's texts hold no quote or backslash (checked).
std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

bool Quotable(const char* text) {
  return text == nullptr ||
         (std::strchr(text, '"') == nullptr && std::strchr(text, '\\') == nullptr);
}

class TTurtle {
 public:
  std::string text;
  bool ok = true;

  void Line(const std::string& line) { text += line + "\n"; }

  void Port(bool first, const std::string& body) {
    text += first ? "\tlv2:port [\n" : " , [\n";
    text += body;
    text += "\t]";
  }

  std::string ControlPort(uint32_t id, uint32_t channels) {
    const TEffectParam& p = *EffectParamAt(id);
    const bool stepped = p.stepCount != 0;
    // A row of two labelled steps from 0 is a switch: a toggled port.
    const bool toggle = p.stepCount == 1 && p.minValue == 0.0 && p.stepLabels != nullptr;
    if (!Quotable(p.name) || !Quotable(p.comment) || !Quotable(p.symbol)) {
      std::fprintf(stderr, "hg_lv2_turtle: row %u has a text Turtle cannot quote\n", id);
      ok = false;
    }
    std::string s;
    s += "\t\ta lv2:InputPort , lv2:ControlPort ;\n";
    s += "\t\tlv2:index " + std::to_string(PortOfParam(id, channels)) + " ;\n";
    s += "\t\tlv2:symbol " + Quoted(p.symbol) + " ;\n";
    s += "\t\tlv2:name " + Quoted(p.name) + " ;\n";
    if (p.comment != nullptr) {
      s += "\t\trdfs:comment " + Quoted(p.comment) + " ;\n";
    }
    s += "\t\tlv2:default " + Number(p.defaultValue, stepped) + " ;\n";
    s += "\t\tlv2:minimum " + Number(p.minValue, stepped) + " ;\n";
    s += "\t\tlv2:maximum " + Number(p.maxValue, stepped);
    if (toggle) {
      s += " ;\n\t\tlv2:portProperty lv2:toggled";
    } else if (stepped) {
      s += " ;\n\t\tlv2:portProperty lv2:integer";
      if (p.stepLabels != nullptr) {
        s += " ;\n\t\tlv2:scalePoint ";
        for (int32_t k = 0; k <= p.stepCount; ++k) {
          if (!Quotable(p.stepLabels[k])) {
            ok = false;
          }
          s += (k == 0 ? "" : " ,\n\t\t\t");
          s += "[ rdfs:label " + Quoted(p.stepLabels[k]) + " ; rdf:value " +
               Number(p.minValue + k, true) + " ]";
        }
      }
    }
    if (p.unit[0] != '\0') {
      const char* unit = UnitUri(p.unit);
      if (unit == nullptr) {
        std::fprintf(stderr, "hg_lv2_turtle: no LV2 unit for \"%s\" (row %u)\n", p.unit, id);
        ok = false;
      } else {
        s += std::string(" ;\n\t\tunits:unit ") + unit;
      }
    }
    return s + "\n";
  }

  // The audio port of channel c of a group ("in" or "out").
  static std::string AudioPortBody(const TPluginText& plugin, bool input, uint32_t c) {
    const TAudioPort& port = input ? plugin.inputs[c] : plugin.outputs[c];
    const uint32_t index = kPortFirstAudio + (input ? 0u : plugin.channels) + c;
    return std::string("\t\ta ") + (input ? "lv2:InputPort" : "lv2:OutputPort") +
           " , lv2:AudioPort ;\n" + "\t\tlv2:index " + std::to_string(index) + " ;\n" +
           "\t\tlv2:symbol " + Quoted(port.symbol) + " ;\n" + "\t\tlv2:name " + Quoted(port.name) +
           " ;\n" + "\t\tpg:group <" + plugin.uri + (input ? "#in" : "#out") + "> ;\n" +
           "\t\tlv2:designation " + plugin.designations[c] + "\n";
  }

  void Groups(const TPluginText& plugin) {
    for (const bool input : {true, false}) {
      Line("");
      Line(std::string("<") + plugin.uri + (input ? "#in" : "#out") + ">");
      Line(std::string("\ta ") + plugin.groupClass + " , " +
           (input ? "pg:InputGroup" : "pg:OutputGroup") + " ;");
      Line(std::string("\tlv2:symbol ") + (input ? "\"in\"" : "\"out\"") + " ;");
      Line(std::string("\tlv2:name ") + (input ? "\"Input\"" : "\"Output\"") + " .");
    }
  }

  void Plugin(const TPluginText& plugin) {
    Line(std::string("<") + plugin.uri + ">");
    Line("\ta lv2:LimiterPlugin ;");
    Line("\tdoap:name " + Quoted(plugin.name) + " ;");
    Line("\tlv2:project <" HG_LV2_URI "> ;");
    Line(std::string("\tpg:mainInput <") + plugin.uri + "#in> ;");
    Line(std::string("\tpg:mainOutput <") + plugin.uri + "#out> ;");
    Line(std::string("\trdfs:comment ") + Quoted(kComment) + " ;");
    Line("\tlv2:minorVersion 0 ;");
    Line("\tlv2:microVersion 0 ;");
    Line("\tlv2:optionalFeature lv2:hardRTCapable ;");
    bool first = true;
    for (uint32_t id = 0; id < kFirstParamCount; ++id) {
      Port(first, ControlPort(id, plugin.channels));
      first = false;
    }
    Port(false,
         "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
         "\t\tlv2:index " +
             std::to_string(kPortLatency) +
             " ;\n"
             "\t\tlv2:symbol \"latency\" ;\n"
             "\t\tlv2:name \"Latency\" ;\n"
             "\t\tlv2:designation lv2:latency ;\n"
             "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
             "\t\tlv2:minimum 0 ;\n"
             "\t\tlv2:maximum " +
             std::to_string(TEffect::LatencyForRate(kHighestRate)) +
             " ;\n"
             "\t\tunits:unit units:frame\n");
    Port(false,
         "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
         "\t\tlv2:index " +
             std::to_string(kPortGainReduction) +
             " ;\n"
             "\t\tlv2:symbol \"gain_reduction\" ;\n"
             "\t\tlv2:name \"Gain Reduction\" ;\n"
             "\t\trdfs:comment \"The deepest reduction among the half-waves output by the "
             "last block, aligned with the audio\" ;\n"
             "\t\tlv2:default 0.0 ;\n"
             "\t\tlv2:minimum " +
             Number(TEffect::kReductionFloorDb, false) +
             " ;\n"
             "\t\tlv2:maximum 0.0 ;\n"
             "\t\tunits:unit units:db\n");
    for (const bool input : {true, false}) {
      for (uint32_t c = 0; c < plugin.channels; ++c) {
        Port(false, AudioPortBody(plugin, input, c));
      }
    }
    // The rows added after the first ones, after the audio ports (LV2PortOfParam).
    for (uint32_t id = kFirstParamCount; id < kEffectParamCount; ++id) {
      Port(false, ControlPort(id, plugin.channels));
    }
    Line(" .");
    Groups(plugin);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hg_lv2_turtle <output.ttl>\n");
    return 1;
  }
  TTurtle ttl;
  ttl.Line("# SPDX-License-Identifier: MIT");
  ttl.Line("# The two Harrowgleam plug-ins: the same limiter for stereo and for mono. Written by");
  ttl.Line("# the build from the effect's parameter table (lv2/Lv2Turtle.cpp); do not edit.");
  ttl.Line("@prefix doap:  <http://usefulinc.com/ns/doap#> .");
  ttl.Line("@prefix foaf:  <http://xmlns.com/foaf/0.1/> .");
  ttl.Line("@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .");
  ttl.Line("@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .");
  ttl.Line("@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .");
  ttl.Line("@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .");
  ttl.Line("@prefix units: <http://lv2plug.in/ns/extensions/units#> .");
  ttl.Line("");
  ttl.Line("<" HG_LV2_URI ">");
  ttl.Line("\ta doap:Project ;");
  ttl.Line("\tdoap:name \"Harrowgleam\" ;");
  ttl.Line(std::string("\tdoap:maintainer [ a foaf:Person ; foaf:name ") + Quoted(kMaintainer) +
           " ; foaf:homepage <https://harrowgleam.org> ] ;");
  ttl.Line("\tdoap:shortdesc \"Look-ahead half-wave peak limiter\" .");
  for (const TPluginText& plugin : kPlugins) {
    ttl.Line("");
    ttl.Plugin(plugin);
  }
  if (!ttl.ok) {
    return 1;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "hg_lv2_turtle: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(ttl.text.data(), 1, ttl.text.size(), out) == ttl.text.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "hg_lv2_turtle: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
