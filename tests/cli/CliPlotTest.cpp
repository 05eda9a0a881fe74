// SPDX-License-Identifier: MIT
// The --plot picture: well-formed SVG with labelled axes, also for awkward file names.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "CliTestSupport.h"

namespace {

// A minimal XML well-formedness check: one root element, every tag closed in order,
// attributes quoted and unique, entities known, no stray '<' or '&'. Returns the first
// problem, or an empty text when the document is well formed.
std::string XmlProblem(const std::string& xml, std::string& rootName) {
  size_t i = 0;
  std::vector<std::string> open;
  bool rootSeen = false;
  const auto isName = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.';
  };
  const auto checkText = [&](size_t from, size_t to) -> std::string {
    for (size_t k = from; k < to; ++k) {
      if (xml[k] == '<') return "stray '<' at " + std::to_string(k);
      if (xml[k] == '&') {
        const size_t semi = xml.find(';', k);
        const std::string entity = semi == std::string::npos ? "" : xml.substr(k, semi - k + 1);
        if (entity != "&lt;" && entity != "&gt;" && entity != "&amp;" && entity != "&quot;" &&
            entity != "&apos;") {
          return "bad entity at " + std::to_string(k);
        }
      }
      if (static_cast<unsigned char>(xml[k]) < 0x20 && xml[k] != '\n' && xml[k] != '\t' &&
          xml[k] != '\r') {
        return "control character at " + std::to_string(k);
      }
    }
    return "";
  };
  if (xml.rfind("<?xml", 0) == 0) {
    i = xml.find("?>");
    if (i == std::string::npos) return "unterminated declaration";
    i += 2;
  }
  while (i < xml.size()) {
    const size_t lt = xml.find('<', i);
    const size_t textEnd = lt == std::string::npos ? xml.size() : lt;
    if (std::string problem = checkText(i, textEnd); !problem.empty()) return problem;
    if (open.empty() && xml.find_first_not_of(" \t\r\n", i) < textEnd)
      return "text outside the root";
    if (lt == std::string::npos) break;
    const size_t gt = xml.find('>', lt);
    if (gt == std::string::npos) return "unterminated tag";
    std::string tag = xml.substr(lt + 1, gt - lt - 1);
    i = gt + 1;
    if (!tag.empty() && tag[0] == '/') {
      const std::string name = tag.substr(1);
      if (open.empty() || open.back() != name) return "unbalanced </" + name + ">";
      open.pop_back();
      continue;
    }
    const bool selfClosing = !tag.empty() && tag.back() == '/';
    if (selfClosing) tag.pop_back();
    size_t k = 0;
    while (k < tag.size() && isName(tag[k])) ++k;
    const std::string name = tag.substr(0, k);
    if (name.empty()) return "tag without a name";
    if (open.empty()) {
      if (rootSeen) return "second root element";
      rootSeen = true;
      rootName = name;
    }
    std::vector<std::string> attributes;
    while (k < tag.size()) {
      while (k < tag.size() && std::isspace(static_cast<unsigned char>(tag[k]))) ++k;
      if (k == tag.size()) break;
      const size_t start = k;
      while (k < tag.size() && isName(tag[k])) ++k;
      const std::string attribute = tag.substr(start, k - start);
      if (attribute.empty() || k >= tag.size() || tag[k] != '=')
        return "bad attribute in <" + name + ">";
      ++k;
      if (k >= tag.size() || (tag[k] != '"' && tag[k] != '\''))
        return "unquoted attribute " + attribute;
      const size_t close = tag.find(tag[k], k + 1);
      if (close == std::string::npos) return "unterminated attribute " + attribute;
      const std::string value = tag.substr(k + 1, close - k - 1);
      if (value.find('<') != std::string::npos) return "'<' in attribute " + attribute;
      for (const std::string& seen : attributes) {
        if (seen == attribute) return "repeated attribute " + attribute;
      }
      attributes.push_back(attribute);
      k = close + 1;
    }
    if (!selfClosing) open.push_back(name);
  }
  if (!rootSeen) return "no root element";
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  return "";
}

TEST(XmlCheck, CatchesMalformedDocuments) {
  std::string root;
  EXPECT_EQ(XmlProblem("<svg a=\"1\"><text>x &amp; y</text></svg>", root), "");
  EXPECT_EQ(root, "svg");
  for (const char* bad : {"<svg><text></svg>", "<svg a=1/>", "<svg>a < b</svg>",
                          "<svg>&nbsp;</svg>", "<svg/><svg/>", "<svg a=\"1\" a=\"2\"/>", "<svg>"}) {
    EXPECT_NE(XmlProblem(bad, root), "") << bad;
  }
}

// The plot is well-formed SVG with the labelled axes, for a name that needs escaping.
TEST_F(CliTest, PlotIsWellFormedSvgWithLabelledAxes) {
  const std::string awkward = "tom & jerry <\"live\">\x01.wav";
  TAudio input{44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sine(44100 * 2, 2, 44100, 220.0, 2.5)};
  WriteAudio(Path(awkward), input);
  const TRunResult run =
      RunCli({"limit", Path(awkward), Path("out.wav"), "--plot", Path("plot.svg"), "--gain", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string svg = ReadFileBytes(Path("plot.svg"));
  std::string root;
  EXPECT_EQ(XmlProblem(svg, root), "");
  EXPECT_EQ(root, "svg");
  EXPECT_NE(svg.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  for (const char* label : {"time (s)", "level (dBFS)", "gain (dB)", "ceiling",
                            "tom &amp; jerry &lt;&quot;live&quot;&gt;?.wav"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_NE(svg.find(">2.0</text>"), std::string::npos) << "a tick at 2 seconds";
  EXPECT_GE(std::count(svg.begin(), svg.end(), '\n'), 20);
}

// A file too short to fill a column, and an empty file, still give a well-formed plot.
TEST_F(CliTest, PlotOfTinyAndEmptyFiles) {
  for (int64_t frames : {0, 3}) {
    SCOPED_TRACE(frames);
    TAudio input{44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, TestSignal(frames, 1, 1)};
    WriteAudio(Path("in.wav"), input);
    const TRunResult run =
        RunCli({"limit", Path("in.wav"), Path("out.wav"), "--plot", Path("p.svg")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string root;
    EXPECT_EQ(XmlProblem(ReadFileBytes(Path("p.svg")), root), "");
  }
}

// NaN and infinite samples take no part in the figures or the envelopes: the plot's
// coordinates stay numbers, the columns that hold them are marked, and the summary says
// how many there were and where the first was.
TEST_F(CliTest, NonFiniteSamplesAreMarkedNotPlotted) {
  struct TCase {
    const char* name;
    int64_t first, count;  // frames of channel 0 replaced
    float value;
  };
  const TCase cases[] = {
      {"one NaN", 22050, 1, NAN},
      {"a run of NaN", 30000, 2000, NAN},
      {"one infinity", 22050, 1, INFINITY},
      {"all NaN", 0, 44100, NAN},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAudio input{44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sine(44100, 2, 44100, 220.0, 0.5)};
    for (int64_t n = c.first; n < c.first + c.count; ++n) input.samples[size_t(n) * 2] = c.value;
    WriteAudio(Path("in.wav"), input);
    const TRunResult run =
        RunCli({"limit", Path("in.wav"), Path("out.wav"), "--plot", Path("p.svg")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = ReadFileBytes(Path("p.svg"));
    std::string root;
    EXPECT_EQ(XmlProblem(svg, root), "");
    for (size_t at = svg.find("points=\""); at != std::string::npos;
         at = svg.find("points=\"", at + 1)) {
      const size_t end = svg.find('"', at + 8);
      const std::string points = svg.substr(at + 8, end - at - 8);
      EXPECT_EQ(points.find_first_not_of("0123456789.,- "), std::string::npos) << points;
    }
    EXPECT_NE(svg.find("NaN or infinite"), std::string::npos);
    char expected[80];
    std::snprintf(expected, sizeof expected, "NaN or infinite samples, the first at %.3f s",
                  double(c.first) / 44100.0);
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
  }
  // A clean file has no such mark.
  WriteAudio(Path("in.wav"),
             TAudio{44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sine(4410, 1, 44100, 220.0, 0.5)});
  const TRunResult run =
      RunCli({"limit", Path("in.wav"), Path("out.wav"), "--plot", Path("p.svg")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(Path("p.svg")).find("NaN or infinite"), std::string::npos);
  EXPECT_EQ(run.out.find("non-finite"), std::string::npos);
}

}  // namespace
