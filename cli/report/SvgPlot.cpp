// SPDX-License-Identifier: MIT
#include "SvgPlot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "SettingScales.h"
#include "TLevelMeter.h"
#include "TextFormat.h"

namespace {

// Layout in SVG user units (pixels).
constexpr double kWidth = 1000.0;
constexpr double kHeight = 770.0;
constexpr double kLeft = 78.0;
constexpr double kRight = 22.0;
constexpr double kWaveTop = 78.0;
constexpr double kWaveBottom = 378.0;
constexpr double kGainTop = 418.0;
constexpr double kGainBottom = 548.0;
constexpr double kLoudTop = 568.0;
constexpr double kLoudBottom = 698.0;

constexpr const char* kInputFill = "#b8c7d9";
constexpr const char* kOutputFill = "#1f5fa8";
constexpr const char* kCeilingStroke = "#d62728";
constexpr const char* kReductionFill = "#f3b08a";
constexpr const char* kMeanReductionFill = "#d4581c";
constexpr const char* kNonFiniteFill = "#8e44ad";
constexpr const char* kInputLoudnessStroke = "#8aa2bf";
constexpr const char* kOutputLoudnessStroke = "#1f5fa8";
// The loudness panel's range: the loudest short-term value rounded up to 6 LU, and
// this far below it.
constexpr double kLoudnessSpanLu = 36.0;

// A step of 1, 2 or 5 times a power of ten giving at most maxTicks ticks over span.
double NiceStep(double span, int maxTicks) {
  if (!(span > 0.0)) {
    return 1.0;
  }
  const double raw = span / maxTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= raw) {
      return factor * power;
    }
  }
  return 10.0 * power;
}

class TSvgWriter {
 public:
  void Line(double x1, double y1, double x2, double y2, const char* stroke, double width,
            const char* extra = "") {
    text += Format(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
        "stroke-width=\"%.1f\"%s/>\n",
        x1, y1, x2, y2, stroke, width, extra);
  }
  void Label(double x, double y, const std::string& content, const char* anchor, int size,
             const char* extra = "") {
    text += Format(R"(<text x="%.1f" y="%.1f" text-anchor="%s" font-size="%d"%s>)", x, y, anchor,
                   size, extra);
    text += XmlEscape(content) + "</text>\n";
  }
  void Raw(const std::string& content) { text += content; }
  std::string text;
};

}  // namespace

std::string RenderSvgPlot(const TLevelMeter& meter, const TPlotInfo& info) {
  const auto& columns = meter.Columns();
  const double plotWidth = kWidth - kLeft - kRight;
  const double columnWidth = plotWidth / static_cast<double>(columns.size());
  const double seconds =
      info.sampleRate > 0 ? static_cast<double>(info.frames) / info.sampleRate : 0.0;
  const float ceiling = static_cast<float>(std::pow(10.0, info.ceilingDb / 20.0));

  // Amplitude range: the largest of the input after gain, the output and full scale.
  double top = 1.0;
  for (const auto& column : columns) {
    if (column.filled) {
      top = std::max({top, std::fabs(double(column.inMax)), std::fabs(double(column.inMin))});
    }
  }
  if (!std::isfinite(top)) {
    top = 1.0;
  }
  top *= 1.08;
  const double waveMiddle = (kWaveTop + kWaveBottom) / 2.0;
  const double waveHalf = (kWaveBottom - kWaveTop) / 2.0;
  const auto waveY = [&](double amplitude) {
    return waveMiddle - std::clamp(amplitude / top, -1.0, 1.0) * waveHalf;
  };
  const auto timeX = [&](double t) {
    return kLeft + (seconds > 0.0 ? t / seconds : 0.0) * plotWidth;
  };

  // Gain reduction range: at least 1 dB, rounded up to a tick.
  double reductionRange =
      std::max(1.0, std::isfinite(info.maxReductionDb) ? info.maxReductionDb : 60.0);
  const double reductionStep = NiceStep(reductionRange, 4);
  reductionRange = std::ceil(reductionRange / reductionStep) * reductionStep;
  const auto gainY = [&](double reductionDb) {
    return kGainTop + std::clamp(reductionDb / reductionRange, 0.0, 1.0) * (kGainBottom - kGainTop);
  };

  TSvgWriter svg;
  svg.Raw(Format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n",
      kWidth, kHeight, kWidth, kHeight));
  svg.Raw(Format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
                 kWidth, kHeight));
  svg.Label(kLeft, 30.0, info.title, "start", 19, R"( font-weight="bold" fill="#222")");
  svg.Label(kLeft, 52.0,
            "input gain " + FormatDb(DbToGain(info.gainDb), true) + " dB, ceiling " +
                FormatDb(ceiling, false) + " dBFS, softness " +
                (info.softness == 0 ? std::string("0") : Format("%+d", info.softness)) + ", " +
                Format("%.2f", seconds) + " s at " + std::to_string(info.sampleRate) +
                " Hz; largest reduction " + Format("%.1f", info.maxReductionDb) + " dB",
            "start", 13, " fill=\"#555\"");

  // Panels' frames and the amplitude grid, labelled in dBFS on both halves.
  svg.Raw(
      Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fbfbfb\" "
             "stroke=\"#999\"/>\n",
             kLeft, kWaveTop, plotWidth, kWaveBottom - kWaveTop));
  svg.Raw(
      Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fbfbfb\" "
             "stroke=\"#999\"/>\n",
             kLeft, kGainTop, plotWidth, kGainBottom - kGainTop));
  double lastLabelY = -100.0;
  for (int db : {24, 18, 12, 6, 0, -6, -12, -20, -30}) {
    const double amplitude = std::pow(10.0, db / 20.0);
    const double y = waveY(amplitude);
    if (amplitude >= top || y - lastLabelY < 16.0 || waveMiddle - y < 22.0) {
      continue;
    }
    lastLabelY = y;
    for (double sign : {1.0, -1.0}) {
      const double gridY = waveY(sign * amplitude);
      svg.Line(kLeft, gridY, kLeft + plotWidth, gridY, db == 0 ? "#888" : "#e2e2e2", 1.0);
      svg.Label(kLeft - 6.0, gridY + 4.0, db == 0 ? std::string("0") : Format("%+d", db), "end", 11,
                " fill=\"#444\"");
    }
  }
  svg.Line(kLeft, waveMiddle, kLeft + plotWidth, waveMiddle, "#cccccc", 1.0);
  svg.Label(kLeft - 6.0, waveMiddle + 4.0, "-inf", "end", 11, " fill=\"#444\"");
  svg.Label(18.0, waveMiddle, "level (dBFS)", "middle", 12,
            Format(" fill=\"#333\" transform=\"rotate(-90 18 %.1f)\"", waveMiddle).c_str());

  // Envelopes: each column's maximum from left to right, then its minimum back.
  const auto envelope = [&](bool input, const char* fill, double opacity) {
    std::string upper;
    std::string lower;
    for (size_t i = 0; i < columns.size(); ++i) {
      const auto& column = columns[i];
      if (!column.filled) {
        continue;
      }
      const double x0 = kLeft + static_cast<double>(i) * columnWidth;
      const double x1 = x0 + columnWidth;
      const double high = input ? column.inMax : column.outMax;
      const double low = input ? column.inMin : column.outMin;
      upper += Format("%.1f,%.1f %.1f,%.1f ", x0, waveY(std::max(high, 0.0)), x1,
                      waveY(std::max(high, 0.0)));
      lower = Format("%.1f,%.1f %.1f,%.1f ", x1, waveY(std::min(low, 0.0)), x0,
                     waveY(std::min(low, 0.0))) +
              lower;
    }
    if (!upper.empty()) {
      svg.Raw(Format(R"(<polygon fill="%s" fill-opacity="%.2f" points=")", fill, opacity) + upper +
              lower + "\"/>\n");
    }
  };
  envelope(true, kInputFill, 1.0);
  envelope(false, kOutputFill, 0.9);
  for (double sign : {1.0, -1.0}) {
    const double y = waveY(sign * ceiling);
    svg.Line(kLeft, y, kLeft + plotWidth, y, kCeilingStroke, 1.5, " stroke-dasharray=\"7 4\"");
  }
  // Columns holding NaN or infinite samples, which the envelopes leave out, are marked.
  bool anyNonFinite = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].nonFinite > 0) {
      anyNonFinite = true;
      svg.Raw(
          Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" "
                 "fill-opacity=\"0.45\"/>\n",
                 kLeft + static_cast<double>(i) * columnWidth, kWaveTop, std::max(columnWidth, 1.0),
                 kWaveBottom - kWaveTop, kNonFiniteFill));
    }
  }

  // Gain reduction: filled areas hanging from 0 dB, the column's largest reduction in a
  // light shade and its mean over the column's frames in a dark one.
  const auto reductionArea = [&](bool mean, const char* fill) {
    std::string area = Format("%.1f,%.1f ", kLeft, kGainTop);
    for (size_t i = 0; i < columns.size(); ++i) {
      const auto& column = columns[i];
      double ratio = 1.0;
      if (column.filled && column.frameCount > 0) {
        ratio =
            mean ? column.ratioSum / static_cast<double>(column.frameCount) : column.smallestRatio;
      }
      const double reduction = ratio >= 1.0 ? 0.0 : ratio > 0.0 ? -GainToDb(ratio) : reductionRange;
      const double x0 = kLeft + static_cast<double>(i) * columnWidth;
      area +=
          Format("%.1f,%.1f %.1f,%.1f ", x0, gainY(reduction), x0 + columnWidth, gainY(reduction));
    }
    area += Format("%.1f,%.1f", kLeft + plotWidth, kGainTop);
    svg.Raw(Format(R"(<polygon fill="%s" points=")", fill) + area + "\"/>\n");
  };
  reductionArea(false, kReductionFill);
  reductionArea(true, kMeanReductionFill);
  for (double db = 0.0; db <= reductionRange + 1e-9; db += reductionStep) {
    const double y = gainY(db);
    if (db > 0.0) {
      svg.Line(kLeft, y, kLeft + plotWidth, y, "#dddddd", 1.0, " stroke-opacity=\"0.8\"");
    }
    svg.Label(kLeft - 6.0, y + 4.0, db == 0.0 ? "0" : Format("-%g", db), "end", 11,
              " fill=\"#444\"");
  }
  const double gainMiddle = (kGainTop + kGainBottom) / 2.0;
  svg.Label(18.0, gainMiddle, "gain (dB)", "middle", 12,
            Format(" fill=\"#333\" transform=\"rotate(-90 18 %.1f)\"", gainMiddle).c_str());
  // The lower panel's caption with its two shades.
  const double captionY = kGainTop - 9.0;
  svg.Label(kLeft, captionY, "gain reduction:", "start", 12, " fill=\"#333\"");
  svg.Raw(Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"18\" height=\"10\" fill=\"%s\"/>\n",
                 kLeft + 108.0, captionY - 9.0, kReductionFill));
  svg.Label(kLeft + 132.0, captionY, "largest", "start", 12, " fill=\"#333\"");
  svg.Raw(Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"18\" height=\"10\" fill=\"%s\"/>\n",
                 kLeft + 190.0, captionY - 9.0, kMeanReductionFill));
  svg.Label(kLeft + 214.0, captionY, "mean", "start", 12, " fill=\"#333\"");

  // Short-term loudness: the input's and the output's curves, a point per column (the
  // loudest value in it), on a LUFS scale from the loudest value down.
  svg.Raw(
      Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fbfbfb\" "
             "stroke=\"#999\"/>\n",
             kLeft, kLoudTop, plotWidth, kLoudBottom - kLoudTop));
  const std::vector<float> noCurve;
  const std::vector<float>& curveIn = info.shortTermIn != nullptr ? *info.shortTermIn : noCurve;
  const std::vector<float>& curveOut = info.shortTermOut != nullptr ? *info.shortTermOut : noCurve;
  double loudest = -HUGE_VAL;
  for (const auto* curve : {&curveIn, &curveOut}) {
    for (float value : *curve) {
      if (std::isfinite(value)) loudest = std::max(loudest, double(value));
    }
  }
  const double loudTopLufs = std::isfinite(loudest) ? std::ceil(loudest / 6.0) * 6.0 : 0.0;
  const auto loudY = [&](double lufs) {
    return kLoudTop +
           std::clamp((loudTopLufs - lufs) / kLoudnessSpanLu, 0.0, 1.0) * (kLoudBottom - kLoudTop);
  };
  for (double lufs = loudTopLufs; lufs >= loudTopLufs - kLoudnessSpanLu - 1e-9; lufs -= 12.0) {
    const double y = loudY(lufs);
    if (lufs < loudTopLufs) {
      svg.Line(kLeft, y, kLeft + plotWidth, y, "#dddddd", 1.0);
    }
    svg.Label(kLeft - 6.0, y + 4.0, Format("%g", lufs), "end", 11, " fill=\"#444\"");
  }
  const auto curveLine = [&](const std::vector<float>& curve, const char* stroke) {
    if (curve.empty() || info.curveStep <= 0 || seconds <= 0.0) {
      return;
    }
    std::vector<double> columnLoudest(columns.size(), -HUGE_VAL);
    for (size_t k = 0; k < curve.size(); ++k) {
      const double t = static_cast<double>(k + 1) * info.curveStep / info.sampleRate;
      const size_t column =
          std::min(columns.size() - 1, static_cast<size_t>(t / seconds * double(columns.size())));
      columnLoudest[column] = std::max(columnLoudest[column], double(curve[k]));
    }
    std::string points;
    for (size_t i = 0; i < columns.size(); ++i) {
      const double value = columnLoudest[i];
      if (!std::isfinite(value)) {
        continue;  // silent or no point in this column
      }
      points += Format("%.1f,%.1f ", kLeft + (double(i) + 0.5) * columnWidth, loudY(value));
    }
    if (!points.empty()) {
      svg.Raw(Format(R"(<polyline fill="none" stroke="%s" stroke-width="1.5" points=")", stroke) +
              points + "\"/>\n");
    }
  };
  curveLine(curveIn, kInputLoudnessStroke);
  curveLine(curveOut, kOutputLoudnessStroke);
  const double loudMiddle = (kLoudTop + kLoudBottom) / 2.0;
  svg.Label(18.0, loudMiddle, "loudness (LUFS)", "middle", 12,
            Format(" fill=\"#333\" transform=\"rotate(-90 18 %.1f)\"", loudMiddle).c_str());
  const double loudCaptionY = kLoudTop - 7.0;
  if (curveIn.empty() && curveOut.empty()) {
    svg.Label(kLeft, loudCaptionY, "short-term loudness: not measured", "start", 12,
              " fill=\"#333\"");
  } else {
    svg.Label(kLeft, loudCaptionY, "short-term loudness (3 s):", "start", 12, " fill=\"#333\"");
    svg.Line(kLeft + 168.0, loudCaptionY - 4.0, kLeft + 186.0, loudCaptionY - 4.0,
             kInputLoudnessStroke, 2.0);
    svg.Label(kLeft + 192.0, loudCaptionY, info.gainDb != 0.0 ? "input + gain" : "input", "start",
              12, " fill=\"#333\"");
    svg.Line(kLeft + 290.0, loudCaptionY - 4.0, kLeft + 308.0, loudCaptionY - 4.0,
             kOutputLoudnessStroke, 2.0);
    svg.Label(kLeft + 314.0, loudCaptionY, "output", "start", 12, " fill=\"#333\"");
  }

  // Time axis under the lowest panel, with light guides through every panel.
  const double timeStep = NiceStep(seconds, 10);
  for (int k = 0;; ++k) {
    const double t = k * timeStep;
    if (t > seconds + 1e-9) {
      break;
    }
    const double x = timeX(t);
    svg.Line(x, kWaveTop, x, kWaveBottom, "#eeeeee", 1.0);
    svg.Line(x, kGainTop, x, kGainBottom, "#eeeeee", 1.0);
    svg.Line(x, kLoudTop, x, kLoudBottom, "#eeeeee", 1.0);
    svg.Line(x, kLoudBottom, x, kLoudBottom + 5.0, "#666", 1.0);
    svg.Label(x, kLoudBottom + 19.0, timeStep < 1.0 ? Format("%.1f", t) : Format("%g", t), "middle",
              11, " fill=\"#444\"");
    if (seconds <= 0.0) {
      break;
    }
  }
  svg.Label(kLeft + plotWidth / 2.0, kLoudBottom + 40.0, "time (s)", "middle", 12,
            " fill=\"#333\"");

  // Legend above the upper panel.
  double legendX = kLeft + plotWidth - (anyNonFinite ? 560.0 : 420.0);
  const double legendY = kWaveTop - 12.0;
  const auto swatch = [&](const char* fill, const std::string& name, bool dashed) {
    if (dashed) {
      svg.Line(legendX, legendY - 4.0, legendX + 18.0, legendY - 4.0, fill, 2.0,
               " stroke-dasharray=\"5 3\"");
    } else {
      svg.Raw(Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"18\" height=\"10\" fill=\"%s\"/>\n",
                     legendX, legendY - 9.0, fill));
    }
    svg.Label(legendX + 24.0, legendY, name, "start", 12, " fill=\"#333\"");
    legendX += 140.0;
  };
  swatch(kInputFill, info.gainDb != 0.0 ? "input + gain" : "input", false);
  swatch(kOutputFill, "output", false);
  swatch(kCeilingStroke, "ceiling", true);
  if (anyNonFinite) {
    swatch(kNonFiniteFill, "NaN or infinite", false);
  }
  svg.Raw("</svg>\n");
  return svg.text;
}
