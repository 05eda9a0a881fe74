// SPDX-License-Identifier: MIT
#include "TSummary.h"

#include <cmath>

#include "SettingScales.h"
#include "TJsonWriter.h"
#include "TextFormat.h"

namespace {

// Decimals of each kind of figure, shared by the text and the JSON.
constexpr int kLevelDecimals = 2;
constexpr int kTimeDecimals = 3;
constexpr int kShareDecimals = 1;
std::string Lufs(double lufs) {
  return std::isfinite(lufs) ? Format("%.2f LUFS", lufs) : std::string("-inf LUFS");
}

double Duration(const TLimitReport& report) {
  return report.sampleRate > 0 ? static_cast<double>(report.frames) / report.sampleRate : 0.0;
}

bool Targeted(const TLimitSettings& settings) { return !std::isnan(settings.targetLufs); }

const char* CeilingUnit(const TLimitSettings& settings) {
  return settings.truePeak ? " dBTP" : " dBFS";
}

void LoudnessJson(TJsonWriter& json, const TLoudness& loudness) {
  if (!loudness.measured) {
    json.Null("integrated_lufs");
    json.Null("range_lu");
    json.Null("true_peak_dbtp");
    return;
  }
  json.Number("integrated_lufs", loudness.integratedLufs, kLevelDecimals);
  json.Number("range_lu", loudness.rangeLu, kLevelDecimals);
  json.Number("true_peak_dbtp", GainToDb(loudness.truePeak), kLevelDecimals);
}

// With a preset, which of its bounds held by how much; null without.
void DeliveryJson(TJsonWriter& json, const TLimitSettings& settings, const TLimitReport& report) {
  if (settings.preset == nullptr) {
    json.Null("delivery");
    return;
  }
  const TDeliveryPreset& preset = *settings.preset;
  const TDeliveryVerdict& verdict = report.delivery;
  json.BeginObject("delivery");
  json.String("preset", preset.name);
  json.Boolean("pass", verdict.Pass());
  json.Number("target_lufs", preset.targetLufs, kLevelDecimals);
  json.Number("tolerance_lu", preset.toleranceLu, kLevelDecimals);
  json.Number("true_peak_limit_dbtp", preset.truePeakDbtp, kLevelDecimals);
  if (verdict.measured) {
    json.Boolean("loudness_held", verdict.loudnessHeld);
    json.Number("loudness_off_lu", verdict.loudnessOffLu, kLevelDecimals);
    json.Boolean("true_peak_held", verdict.truePeakHeld);
    json.Number("true_peak_margin_db", verdict.truePeakMarginDb, kLevelDecimals);
  } else {
    json.Null("loudness_held");
    json.Null("loudness_off_lu");
    json.Null("true_peak_held");
    json.Null("true_peak_margin_db");
  }
  json.EndObject();
}

// The keys a file's object opens with after its names: its status and the input's
// figures, alike in the limit and the analysis objects.
void InputJson(TJsonWriter& json, const char* status, const TLimitReport& report) {
  json.Boolean("ok", true);
  json.String("status", status);
  json.Integer("frames", report.frames);
  json.Integer("channels", report.channels);
  json.Integer("sample_rate", report.sampleRate);
  json.Number("duration_s", Duration(report), kTimeDecimals);
  json.String("input_format", report.inputFormat.Describe());
}

}  // namespace

double TruePeakExcessDb(const TLimitSettings& settings, const TLimitReport& report) {
  if (!report.loudnessOut.measured || !(report.loudnessOut.truePeak > 0.0)) {
    return 0.0;
  }
  return GainToDb(report.loudnessOut.truePeak) - settings.ceilingDb;
}

double SuggestedCeilingDb(const TLimitSettings& settings, const TLimitReport& report) {
  const double suggested =
      std::floor((settings.ceilingDb - TruePeakExcessDb(settings, report)) * 10.0 + 1e-9) / 10.0;
  return suggested >= kOutCeilingMinDb ? suggested : std::nan("");
}

std::string SummaryText(const std::string& inputPath, const std::string& outputPath,
                        const TLimitSettings& settings, const TLimitReport& report) {
  const double seconds = Duration(report);
  std::string text = inputPath + " -> " + outputPath + "\n";
  text += Format("  duration       %.3f s (%lld frames, %d channel%s, %d Hz)\n", seconds,
                 static_cast<long long>(report.frames), report.channels,
                 report.channels == 1 ? "" : "s", report.sampleRate);
  text += "  formats        " + report.inputFormat.Describe() + " -> " +
          report.outputFormat.Describe() + "\n";
  text += "  settings       gain " + FormatDb(DbToGain(report.gainDb), true) + " dB, ceiling " +
          FormatDb(DbToGain(settings.ceilingDb), false) + CeilingUnit(settings) + ", softness " +
          (settings.softness == 0 ? std::string("0") : Format("%+d", settings.softness)) +
          (settings.truePeak ? ", true peak" : "") + "\n";
  if (Targeted(settings)) {
    text +=
        Format("  target         %.2f LUFS: gain %+.2f dB chosen in %d passes (search %.3f s)\n",
               settings.targetLufs, report.gainDb, report.passes, report.searchSeconds);
  }
  text += Format("  latency        %d samples, compensated\n", report.latency);
  text += "  input peak     " + FormatDb(report.peakIn, true) + " dBFS\n";
  text += "  output peak    " + FormatDb(report.peakOut, true) + " dBFS\n";
  if (report.loudnessIn.measured && report.loudnessOut.measured) {
    text += "  loudness in    " + Lufs(report.loudnessIn.integratedLufs) +
            Format(", range %.2f LU (after the gain)\n", report.loudnessIn.rangeLu);
    text += "  loudness out   " + Lufs(report.loudnessOut.integratedLufs) +
            Format(", range %.2f LU\n", report.loudnessOut.rangeLu);
    text += "  true peak in   " + FormatDb(report.loudnessIn.truePeak, true) +
            " dBTP (after the gain)\n";
    text += "  true peak out  " + FormatDb(report.loudnessOut.truePeak, true) + " dBTP\n";
  } else if (settings.loudness) {
    text += "  loudness       not measured: " + report.loudnessNote + "\n";
  }
  text += Format("  max reduction  %.2f dB\n", report.maxReductionDb);
  text += Format("  reduced        %.1f %% of the time\n", 100.0 * report.reducedShare);
  if (report.nonFinite > 0) {
    text += Format(
        "  non-finite     %lld NaN or infinite samples, the first at %.3f s; left out of\n"
        "                 the figures and marked in the plot\n",
        static_cast<long long>(report.nonFinite),
        static_cast<double>(report.firstNonFinite) / report.sampleRate);
  }
  if (report.seconds > 0.0 && seconds > 0.0) {
    text += Format("  speed          %.0fx real time (%.3f s)\n", seconds / report.seconds,
                   report.seconds);
  }
  if (!settings.plotPath.empty()) {
    text += "  plot           " + settings.plotPath + "\n";
  }
  if (!report.dropped.empty()) {
    std::string names;
    for (const std::string& name : report.dropped) {
      names += (names.empty() ? "" : ", ") + name;
    }
    text += "  not kept       " + names + "\n";
  }
  if (settings.preset != nullptr) {
    text += "  delivery       " + report.delivery.Text(*settings.preset) + "\n";
  }
  const double excess = TruePeakExcessDb(settings, report);
  if (settings.truePeak && excess >= kSmallestExcessDb) {
    text += Format("  warning        the true peak is %.2f dB over the ceiling\n", excess);
  } else if (excess >= kSmallestExcessDb) {
    const double suggested = SuggestedCeilingDb(settings, report);
    text += Format(
        "  warning        the true peak is %.2f dB over the ceiling (the limiter "
        "bounds sample peaks; peaks between samples can be higher); ",
        excess);
    text += std::isfinite(suggested)
                ? Format("--ceiling %.1f would keep it under %s dB\n", suggested,
                         FormatDb(DbToGain(settings.ceilingDb), false).c_str())
                : std::string("no ceiling in the range keeps it under\n");
  }
  return text;
}

std::string SummaryJson(const std::string& inputPath, const std::string& outputPath,
                        const TLimitSettings& settings, const TLimitReport& report) {
  TJsonWriter json;
  json.Integer("schema", kJsonSchema);
  json.String("input_file", inputPath);
  json.String("output_file", outputPath);
  InputJson(json, "limited", report);
  json.String("output_format", report.outputFormat.Describe());
  json.BeginObject("settings");
  json.Number("gain_db", report.gainDb, kLevelDecimals);
  json.Number("ceiling_dbfs", settings.ceilingDb, kLevelDecimals);
  json.Integer("softness", settings.softness);
  json.Number("target_lufs", settings.targetLufs, kLevelDecimals);
  json.Boolean("true_peak", settings.truePeak);
  json.EndObject();
  DeliveryJson(json, settings, report);
  if (Targeted(settings)) {
    json.BeginObject("target");
    json.Number("lufs", settings.targetLufs, kLevelDecimals);
    json.Number("chosen_gain_db", report.gainDb, kLevelDecimals);
    json.Integer("passes", report.passes);
    json.EndObject();
  } else {
    json.Null("target");
  }
  json.Integer("latency_samples", report.latency);
  // Before: the input's sample peak as read, its loudness figures after the gain.
  json.BeginObject("before");
  json.Number("sample_peak_dbfs", GainToDb(report.peakIn), kLevelDecimals);
  json.BeginObject("after_gain");
  LoudnessJson(json, report.loudnessIn);
  json.EndObject();
  json.EndObject();
  json.BeginObject("after");
  json.Number("sample_peak_dbfs", GainToDb(report.peakOut), kLevelDecimals);
  LoudnessJson(json, report.loudnessOut);
  json.EndObject();
  json.Number("max_reduction_db", report.maxReductionDb, kLevelDecimals);
  json.Number("reduced_percent", 100.0 * report.reducedShare, kShareDecimals);
  json.Integer("non_finite_samples", report.nonFinite);
  json.Boolean("ceiling_missed", report.ceilingMissed);
  std::string dropped;
  for (const std::string& name : report.dropped) {
    dropped += (dropped.empty() ? "" : ", ") + name;
  }
  json.String("not_kept", dropped);
  const double excess = TruePeakExcessDb(settings, report);
  if (excess >= kSmallestExcessDb) {
    json.Number("true_peak_over_ceiling_db", excess, kLevelDecimals);
    json.Number("suggested_ceiling_dbfs",
                settings.truePeak ? std::nan("") : SuggestedCeilingDb(settings, report), 1);
  } else {
    json.Null("true_peak_over_ceiling_db");
    json.Null("suggested_ceiling_dbfs");
  }
  json.BeginObject("timings");
  json.Number("total_s", report.seconds, kTimeDecimals);
  json.Number("search_s", Targeted(settings) ? report.searchSeconds : std::nan(""), kTimeDecimals);
  json.EndObject();
  if (settings.plotPath.empty()) {
    json.Null("plot");
  } else {
    json.String("plot", settings.plotPath);
  }
  json.StringArray("warnings", report.warnings);
  json.Null("error");
  return json.Text();
}

std::string FailureJson(const std::string& inputPath, const std::string& outputPath,
                        const std::string& error, const std::vector<std::string>& warnings,
                        const char* status) {
  TJsonWriter json;
  json.Integer("schema", kJsonSchema);
  json.String("input_file", inputPath);
  json.String("output_file", outputPath);
  json.Boolean("ok", std::string(status) == "skipped");
  json.String("status", status);
  json.StringArray("warnings", warnings);
  json.String("error", error);
  return json.Text();
}

std::string UsageFailureJson(const std::string& error) {
  TJsonWriter json;
  json.Integer("schema", kJsonSchema);
  json.Boolean("ok", false);
  json.String("status", "usage");
  json.StringArray("warnings", {});
  json.String("error", error);
  return json.Text();
}

std::string AnalysisText(const std::string& inputPath, const TLimitSettings& settings,
                         const TLimitReport& report) {
  std::string text = inputPath + "\n";
  text += Format("  duration       %.3f s (%lld frames, %d channel%s, %d Hz)\n", Duration(report),
                 static_cast<long long>(report.frames), report.channels,
                 report.channels == 1 ? "" : "s", report.sampleRate);
  text += "  format         " + report.inputFormat.Describe() + "\n";
  text += "  sample peak    " + FormatDb(report.peakIn, true) + " dBFS\n";
  if (report.loudnessIn.measured) {
    text += "  true peak      " + FormatDb(report.loudnessIn.truePeak, true) + " dBTP\n";
    text += "  loudness       " + Lufs(report.loudnessIn.integratedLufs) +
            Format(", range %.2f LU\n", report.loudnessIn.rangeLu);
  } else {
    text += "  loudness       not measured: " + report.loudnessNote + "\n";
  }
  if (!settings.predict) {
    return text;
  }
  text += "  prediction     gain " + FormatDb(DbToGain(report.gainDb), true) + " dB, ceiling " +
          FormatDb(DbToGain(settings.ceilingDb), false) + CeilingUnit(settings) + ", softness " +
          (settings.softness == 0 ? std::string("0") : Format("%+d", settings.softness)) +
          (Targeted(settings) ? Format(" (chosen for %.2f LUFS)", settings.targetLufs)
                              : std::string()) +
          "\n";
  text += Format("  reduction      max %.2f dB, %.1f %% of the time\n", report.maxReductionDb,
                 100.0 * report.reducedShare);
  text += "  output         sample peak " + FormatDb(report.peakOut, true) + " dBFS";
  if (report.loudnessOut.measured) {
    text += ", " + Lufs(report.loudnessOut.integratedLufs) + ", true peak " +
            FormatDb(report.loudnessOut.truePeak, true) + " dBTP";
  }
  return text + "\n";
}

std::string AnalysisJson(const std::string& inputPath, const TLimitSettings& settings,
                         const TLimitReport& report) {
  TJsonWriter json;
  json.Integer("schema", kJsonSchema);
  json.String("input_file", inputPath);
  InputJson(json, "analyzed", report);
  json.Number("sample_peak_dbfs", GainToDb(report.peakIn), kLevelDecimals);
  LoudnessJson(json, report.loudnessIn);
  if (settings.predict) {
    json.BeginObject("prediction");
    json.Number("gain_db", report.gainDb, kLevelDecimals);
    json.Number("ceiling_dbfs", settings.ceilingDb, kLevelDecimals);
    json.Integer("softness", settings.softness);
    json.Number("target_lufs", settings.targetLufs, kLevelDecimals);
    json.Number("max_reduction_db", report.maxReductionDb, kLevelDecimals);
    json.Number("reduced_percent", 100.0 * report.reducedShare, kShareDecimals);
    json.Number("sample_peak_dbfs", GainToDb(report.peakOut), kLevelDecimals);
    LoudnessJson(json, report.loudnessOut);
    json.EndObject();
  } else {
    json.Null("prediction");
  }
  json.BeginObject("timings");
  json.Number("total_s", report.seconds, kTimeDecimals);
  json.EndObject();
  json.StringArray("warnings", report.warnings);
  json.Null("error");
  return json.Text();
}
