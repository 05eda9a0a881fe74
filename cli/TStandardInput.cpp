#include "TStandardInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace {

// The bytes of standard input, read once.
struct TBytes {
  bool read = false;
  int error = 0;  // errno of a failed read
  std::string data;
};

TBytes& Bytes() {
  static TBytes bytes;
  if (!bytes.read) {
    bytes.read = true;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        bytes.error = errno;
        break;
      }
      if (got == 0) {
        break;
      }
      bytes.data.append(buffer, static_cast<size_t>(got));
    }
  }
  return bytes;
}

// One reading position in the bytes; one per open sound, kept until the program ends.
struct TReader {
  const std::string* data = nullptr;
  sf_count_t position = 0;

  static TReader& Of(void* user) { return *static_cast<TReader*>(user); }
  static sf_count_t Length(void* user) { return static_cast<sf_count_t>(Of(user).data->size()); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    TReader& r = Of(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r.position : Length(user);
    r.position = std::clamp<sf_count_t>(base + offset, 0, Length(user));
    return r.position;
  }
  static sf_count_t Read(void* to, sf_count_t count, void* user) {
    TReader& r = Of(user);
    const sf_count_t n = std::clamp<sf_count_t>(Length(user) - r.position, 0, count);
    std::memcpy(to, r.data->data() + r.position, static_cast<size_t>(n));
    r.position += n;
    return n;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* user) { return Of(user).position; }
};

}  // namespace

SNDFILE* TStandardInput::Open(SF_INFO& info, std::string& error) {
  static std::deque<TReader> readers;
  const TBytes& bytes = Bytes();
  if (bytes.error != 0) {
    error = std::string("cannot read standard input: ") + std::strerror(bytes.error);
    return nullptr;
  }
  if (bytes.data.empty()) {
    error = "cannot read standard input: it is empty";
    return nullptr;
  }
  readers.push_back(TReader{&bytes.data, 0});
  static SF_VIRTUAL_IO io = {TReader::Length, TReader::Seek, TReader::Read, TReader::Write,
                             TReader::Tell};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &readers.back());
  if (sound == nullptr) {
    std::string reason = sf_strerror(nullptr);
    if (!reason.empty() && reason.back() == '.') {
      reason.pop_back();
    }
    error = "cannot read standard input: not an audio file in a known format (" + reason + ")";
  }
  return sound;
}
