// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes one JSON object on a single line, member by member: BeginObject / EndObject
// nest, and every value is written with its key. Numbers are written with a fixed count
// of decimals, the same as the text summary shows them, so that both carry the same
// figures; a number that is not finite (the loudness of silence, the level of zero)
// becomes null. Strings are escaped; a byte that is not part of valid UTF-8 becomes the
// lone surrogate \udc80 to \udcff ("surrogateescape"), so that names in any encoding
// come through unchanged.
// Pure text building, no I/O; one thread at a time.
class TJsonWriter {
 public:
  TJsonWriter();

  void BeginObject(const std::string& key);
  void EndObject();

  void String(const std::string& key, const std::string& value);
  void Number(const std::string& key, double value, int decimals);
  void StringArray(const std::string& key, const std::vector<std::string>& values);
  void Integer(const std::string& key, int64_t value);
  void Boolean(const std::string& key, bool value);
  void Null(const std::string& key);

  // The finished object: every object still open is closed.
  std::string Text() const;

 private:
  void Key(const std::string& key);

  std::string text_;
  int depth_ = 1;
  bool first_ = true;  // no member yet in the innermost open object
};

// text as a JSON string literal, with its quotes.
std::string JsonQuoted(const std::string& text);
