// SPDX-License-Identifier: MIT
#include "TJsonWriter.h"

#include <cmath>
#include <cstdio>

#include "TextFormat.h"

std::string JsonQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
      // A byte that is no part of valid UTF-8 (a file name in another encoding) becomes
      // the lone surrogate U+DC00 + byte, as Python's "surrogateescape" reads and
      // writes it: os.fsencode() of the decoded string gives the original bytes back.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
      quoted += escaped;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted.append(text, i, length);
    }
    i += length;
  }
  return quoted + "\"";
}

TJsonWriter::TJsonWriter() : text_("{") {}

void TJsonWriter::Key(const std::string& key) {
  if (!first_) {
    text_ += ',';
  }
  first_ = false;
  text_ += JsonQuoted(key);
  text_ += ':';
}

void TJsonWriter::BeginObject(const std::string& key) {
  Key(key);
  text_ += '{';
  ++depth_;
  first_ = true;
}

void TJsonWriter::EndObject() {
  if (depth_ > 1) {
    text_ += '}';
    --depth_;
    first_ = false;
  }
}

void TJsonWriter::String(const std::string& key, const std::string& value) {
  Key(key);
  text_ += JsonQuoted(value);
}

void TJsonWriter::Number(const std::string& key, double value, int decimals) {
  Key(key);
  if (!std::isfinite(value)) {
    text_ += "null";
    return;
  }
  char number[64];
  std::snprintf(number, sizeof number, std::fabs(value) < 1e15 ? "%.*f" : "%.*e", decimals, value);
  // A value that rounds to zero is written as 0, never as -0.
  const std::string written = number;
  if (written.find_first_of("123456789") == std::string::npos && written[0] == '-') {
    text_ += written.substr(1);
  } else {
    text_ += written;
  }
}

void TJsonWriter::StringArray(const std::string& key, const std::vector<std::string>& values) {
  Key(key);
  text_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      text_ += ',';
    }
    text_ += JsonQuoted(values[i]);
  }
  text_ += ']';
}

void TJsonWriter::Integer(const std::string& key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
}

void TJsonWriter::Boolean(const std::string& key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
}

void TJsonWriter::Null(const std::string& key) {
  Key(key);
  text_ += "null";
}

std::string TJsonWriter::Text() const {
  std::string closed = text_;
  closed.append(static_cast<size_t>(depth_), '}');
  return closed;
}
