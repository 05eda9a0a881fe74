// SPDX-License-Identifier: MIT
// The parameter tables of docs/plugins.md against the parameter table itself: each
// format's table lists every row under its id (or LV2 port), name, range and steps, and
// no row the effect does not have; the scanner lines it shows carry the parameter count,
// and the state's size is this build's. A row added, renamed or given another range
// without its description fails here, as does a table that still describes an old layout.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EffectParameters.h"
#include "EffectState.h"

namespace {

// The first LV2 audio port; later rows follow the audio ports (two per channel).
constexpr uint32_t kLv2FirstAudioPort = 5;

using Table = std::vector<std::string>;

std::string ReadDoc() {
  std::ifstream in(HG_PLUGINS_DOC);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows (without the header and the rule) of the first table whose header line starts
// with `header`; empty when there is none.
Table TableAfter(const std::string& doc, const std::string& header) {
  std::istringstream lines(doc);
  std::string line;
  Table rows;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!inside) {
      inside = line.rfind(header, 0) == 0;
      continue;
    }
    if (line.empty() || line[0] != '|') {
      break;
    }
    if (line.rfind("|---", 0) != 0) {
      rows.push_back(line);
    }
  }
  return rows;
}

// A number as the documents write it: U+2212 for minus, '+' before positive ends of a range.
std::string Number(double v, bool plus) {
  std::ostringstream s;
  if (v < 0) {
    s << "\u2212";
  } else if (plus && v > 0) {
    s << "+";
  }
  s << std::fabs(v);
  return s.str();
}

std::string Range(const TEffectParam& p) {
  return Number(p.minValue, true) + " \u2026 " + Number(p.maxValue, true);
}

bool IsSwitch(const TEffectParam& p) { return p.stepCount == 1 && p.stepLabels != nullptr; }

// The rows of a table whose first cell starts with a number below `limit` (the bypass,
// id 1000, is the VST 3 plug-in's own and not a table row).
std::vector<std::string> RowsWithIdBelow(const Table& table, unsigned long limit) {
  std::vector<std::string> rows;
  for (const std::string& row : table) {
    const std::string cell = row.substr(2);
    if (!cell.empty() && std::isdigit(static_cast<unsigned char>(cell[0])) &&
        std::stoul(cell) < limit) {
      rows.push_back(row);
    }
  }
  return rows;
}

// Whether some row of the table starts with `start` and holds every one of `parts`.
::testing::AssertionResult HasRow(const Table& table, const std::string& start,
                                  const std::vector<std::string>& parts) {
  for (const std::string& row : table) {
    if (row.rfind(start, 0) != 0) {
      continue;
    }
    for (const std::string& part : parts) {
      if (row.find(part) == std::string::npos) {
        return ::testing::AssertionFailure() << "the row '" << row << "' lacks '" << part << "'";
      }
    }
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no row starts with '" << start << "'";
}

TEST(PluginsDoc, ClapTableListsEveryRowWithItsRange) {
  const Table table = TableAfter(ReadDoc(), "| id | name | range | default |");
  ASSERT_FALSE(table.empty()) << "no CLAP parameter table in " << HG_PLUGINS_DOC;
  EXPECT_EQ(RowsWithIdBelow(table, 1000).size(), kEffectParamCount) << "one line per row";
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    const TEffectParam& p = *EffectParamAt(id);
    const std::string range = IsSwitch(p) ? "0 (off) or 1 (on)" : Range(p);
    std::vector<std::string> parts = {range, "| " + Number(p.defaultValue, false) + " |"};
    if (p.stepCount == 0) {
      parts.push_back(range + " " + p.unit);
    } else {
      parts.push_back("stepped");
    }
    EXPECT_TRUE(HasRow(table, "| " + std::to_string(id) + " | " + p.name + " |", parts));
  }
}

// The lines Qtractor's scanner prints, as the document shows them: "CLAP|name|ins:outs|
// midi|params:0|...", the parameter count that of the table.
TEST(PluginsDoc, ScannerLinesShowTheParameterCount) {
  const std::string doc = ReadDoc();
  const std::string expected = "|0:0|" + std::to_string(kEffectParamCount) + ":0|";
  int lines = 0;
  for (size_t at = doc.find("# CLAP|"); at != std::string::npos; at = doc.find("# CLAP|", at + 1)) {
    const std::string line = doc.substr(at, doc.find('\n', at) - at);
    EXPECT_NE(line.find(expected), std::string::npos) << line;
    ++lines;
  }
  EXPECT_GT(lines, 0) << "no scanner line in " << HG_PLUGINS_DOC;
}

TEST(PluginsDoc, StateSizeIsThisBuilds) {
  const std::string line = "**State.** " + std::to_string(EffectStateSize()) + " bytes";
  EXPECT_NE(ReadDoc().find(line), std::string::npos)
      << "the CLAP section should say '" << line << "'";
}

TEST(PluginsDoc, Vst3TableListsEveryRowWithItsSteps) {
  const Table table = TableAfter(ReadDoc(), "| id | title (short) | unit | steps |");
  ASSERT_FALSE(table.empty()) << "no VST 3 parameter table in " << HG_PLUGINS_DOC;
  EXPECT_EQ(RowsWithIdBelow(table, 1000).size(), kEffectParamCount) << "one line per row";
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    const TEffectParam& p = *EffectParamAt(id);
    const std::string steps = p.stepCount == 0 ? "continuous" : std::to_string(p.stepCount);
    std::vector<std::string> parts;
    if (p.stepCount == 0) {
      // "-12 dB at 0 to +24 dB at 1": the ends of the normalised range.
      parts.push_back(Number(p.minValue, true) + " dB at 0 to " + Number(p.maxValue, true) +
                      " dB at 1");
    }
    EXPECT_TRUE(HasRow(table,
                       "| " + std::to_string(id) + " | " + p.name + " (" + p.shortName + ") | " +
                           p.unit + (p.unit[0] != '\0' ? " | " : "| ") + steps + " |",
                       parts));
  }
}

TEST(PluginsDoc, Lv2TableListsEveryRowAtItsPort) {
  const Table table = TableAfter(ReadDoc(), "| index | symbol | name | direction |");
  ASSERT_FALSE(table.empty()) << "no LV2 port table in " << HG_PLUGINS_DOC;
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    const TEffectParam& p = *EffectParamAt(id);
    std::string port = std::to_string(id);
    if (id >= kFirstParamCount) {
      const uint32_t later = id - kFirstParamCount;
      port = std::to_string(kLv2FirstAudioPort + 4 + later) + " (mono " +
             std::to_string(kLv2FirstAudioPort + 2 + later) + ")";
    }
    std::vector<std::string> parts = {"| in |"};
    if (IsSwitch(p)) {
      parts.push_back("lv2:toggled");
    } else {
      parts.push_back(Range(p));
    }
    EXPECT_TRUE(HasRow(table, "| " + port + " | `" + p.symbol + "` | " + p.name + " |", parts));
  }
  // Every input control the table lists is a row of the effect.
  for (const std::string& row : table) {
    if (row.find("| in |") == std::string::npos) {
      continue;
    }
    const size_t open = row.find('`');
    const size_t close = row.find('`', open + 1);
    ASSERT_NE(close, std::string::npos) << row;
    uint32_t id = 0;
    EXPECT_TRUE(EffectParamOfSymbol(row.substr(open + 1, close - open - 1).c_str(), &id)) << row;
  }
}

}  // namespace
