// SPDX-License-Identifier: MIT
#include "TSoundMetadata.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The most of a LIST chunk read to see what it holds.
constexpr unsigned kLargestList = 1u << 20;

// The most cue points carried over (a damaged count is not believed beyond it).
constexpr uint32_t kMostCues = 65536;

// The largest coding history and tag text libsndfile keeps.
using TBroadcast = SF_BROADCAST_INFO_VAR(16384);
using TCart = SF_CART_INFO_VAR(16384);

struct TStringName {
  int kind;
  const char* name;
};

constexpr TStringName kStrings[] = {
    {SF_STR_TITLE, "title"},
    {SF_STR_COPYRIGHT, "copyright"},
    {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"},
    {SF_STR_COMMENT, "comment"},
    {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},
    {SF_STR_LICENSE, "license"},
    {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

// Reads a variable-sized libsndfile structure of at most 'size' bytes into bytes; empty
// when the file has none.
template <typename TBytes>
void ReadBlob(SNDFILE* file, int command, size_t size, TBytes& bytes) {
  bytes.assign((size + sizeof(bytes[0]) - 1) / sizeof(bytes[0]), 0);
  if (sf_command(file, command, bytes.data(), static_cast<int>(size)) != SF_TRUE) {
    bytes.clear();
  }
}

const SF_CUE_POINT* CuePoints(const std::vector<uint32_t>& cues) {
  return reinterpret_cast<const SF_CUE_POINT*>(cues.data() + 1);
}

bool SameCues(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty() || b.empty() || a[0] != b[0]) {
    return a.empty() == b.empty() && (a.empty() || a[0] == b[0]);
  }
  for (uint32_t i = 0; i < a[0]; ++i) {
    const SF_CUE_POINT& x = CuePoints(a)[i];
    const SF_CUE_POINT& y = CuePoints(b)[i];
    if (x.position != y.position || x.sample_offset != y.sample_offset || x.indx != y.indx) {
      return false;
    }
  }
  return true;
}

bool SameInstrument(const SF_INSTRUMENT& a, const SF_INSTRUMENT& b) {
  if (a.basenote != b.basenote || a.detune != b.detune || a.loop_count != b.loop_count ||
      a.key_lo != b.key_lo || a.key_hi != b.key_hi || a.velocity_lo != b.velocity_lo ||
      a.velocity_hi != b.velocity_hi || a.gain != b.gain) {
    return false;
  }
  for (int i = 0; i < a.loop_count && i < 16; ++i) {
    if (a.loops[i].mode != b.loops[i].mode || a.loops[i].start != b.loops[i].start ||
        a.loops[i].end != b.loops[i].end || a.loops[i].count != b.loops[i].count) {
      return false;
    }
  }
  return true;
}

// Bytes [from, to) of two blobs are equal.
bool SameRange(const std::vector<char>& a, const std::vector<char>& b, size_t from, size_t to) {
  return a.size() >= to && b.size() >= to &&
         std::memcmp(a.data() + from, b.data() + from, to - from) == 0;
}

// RIFF and AIFF chunks libsndfile reads into what it can write again, or that only
// frame the samples.
bool IsCarriedChunk(const std::string& id) {
  static const char* const kCarried[] = {
      "RIFF", "RIFX", "RF64", "FORM", "fmt ", "data", "fact", "ds64", "bext", "cue ",
      "smpl", "inst", "PEAK", "cart", "JUNK", "junk", "PAD ", "pad ", "FLLR", "filr",
      "acid", "COMM", "SSND", "MARK", "INST", "NAME", "AUTH", "(c) ", "ANNO", "FVER",
      "CHAN", "chan", "desc", "kuki", "free", "pakt", "info", "strg"};
  return std::find(std::begin(kCarried), std::end(kCarried), id) != std::end(kCarried);
}

// The items of a RIFF LIST chunk libsndfile does not keep: INFO entries other than its
// standard strings, and the whole of an 'adtl' list (cue labels and notes).
std::vector<std::string> UncarriedListItems(const std::vector<char>& data) {
  static const char* const kStandardInfo[] = {"INAM", "ICOP", "ISFT", "IART", "ICMT",
                                              "ICRD", "IPRD", "ILIC", "ITRK", "IGNR"};
  std::vector<std::string> items;
  if (data.size() < 4) {
    return items;
  }
  const std::string type(data.data(), 4);
  if (type == "adtl") {
    items.emplace_back("cue labels");
    return items;
  }
  if (type != "INFO") {
    items.push_back("'LIST " + type + "' chunk");
    return items;
  }
  for (size_t at = 4; at + 8 <= data.size();) {
    const std::string id(data.data() + at, 4);
    const uint32_t size = static_cast<uint8_t>(data[at + 4]) |
                          static_cast<uint8_t>(data[at + 5]) << 8 |
                          static_cast<uint8_t>(data[at + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(data[at + 7])) << 24;
    if (std::find(std::begin(kStandardInfo), std::end(kStandardInfo), id) ==
        std::end(kStandardInfo)) {
      items.push_back("'" + id + "' text");
    }
    at += 8 + size + (size & 1);
  }
  return items;
}

// Vorbis comment field names libsndfile maps to its strings (compared ignoring case).
bool IsStandardComment(std::string field) {
  static const char* const kStandard[] = {"title",       "copyright", "software", "artist",
                                          "comment",     "date",      "album",    "license",
                                          "tracknumber", "genre"};
  std::transform(field.begin(), field.end(), field.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kStandard), std::end(kStandard), field) != std::end(kStandard);
}

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The fields of a Vorbis comment list (vendor string, count, entries) starting at 'at'
// that libsndfile does not map, as "'NAME' comment".
void AddUncommonComments(const std::string& bytes, size_t at, std::vector<std::string>& names) {
  if (at + 4 > bytes.size()) {
    return;
  }
  at += 4 + static_cast<size_t>(LittleEndian32(bytes, at));  // the vendor string
  if (at + 4 > bytes.size()) {
    return;
  }
  const uint32_t count = LittleEndian32(bytes, at);
  at += 4;
  for (uint32_t i = 0; i < count && at + 4 <= bytes.size(); ++i) {
    const size_t length = LittleEndian32(bytes, at);
    at += 4;
    if (length > bytes.size() - at) {
      return;
    }
    const std::string entry = bytes.substr(at, length);
    const std::string field = entry.substr(0, entry.find('='));
    at += length;
    if (!IsStandardComment(field)) {
      const std::string name = "'" + field + "' comment";
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
}

// Up to 'limit' bytes from the start of the file at path.
std::string FileStart(const std::string& path, size_t limit) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    bytes.resize(limit);
    bytes.resize(std::fread(bytes.data(), 1, limit, file));
    std::fclose(file);
  }
  return bytes;
}

// The comment packet of the first logical stream of an Ogg file: the second packet.
std::string OggCommentPacket(const std::string& bytes) {
  std::string packet;
  int packetIndex = 0;
  for (size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
    const size_t segments = static_cast<uint8_t>(bytes[at + 26]);
    size_t data = at + 27 + segments;
    if (data > bytes.size()) {
      break;
    }
    for (size_t k = 0; k < segments; ++k) {
      const size_t lace = static_cast<uint8_t>(bytes[at + 27 + k]);
      if (packetIndex == 1) {
        packet.append(bytes, std::min(data, bytes.size()), lace);
      }
      data += lace;
      if (lace < 255 && ++packetIndex > 1) {
        return packet;
      }
    }
    at = data;
  }
  return packet;
}

// Comment fields, pictures and cue sheets of a FLAC or Ogg file that libsndfile drops.
std::vector<std::string> UncarriedComments(const std::string& path) {
  std::vector<std::string> names;
  const std::string magic = FileStart(path, 4);
  if (magic != "fLaC" && magic != "OggS") {
    return names;
  }
  const std::string bytes = FileStart(path, size_t{1} << 24);
  if (bytes.compare(0, 4, "fLaC") == 0) {
    for (size_t at = 4; at + 4 <= bytes.size();) {
      const int type = static_cast<uint8_t>(bytes[at]) & 0x7F;
      const bool last = (static_cast<uint8_t>(bytes[at]) & 0x80) != 0;
      const size_t length = static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
                            static_cast<size_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
                            static_cast<uint8_t>(bytes[at + 3]);
      if (type == 4) {
        AddUncommonComments(bytes.substr(0, std::min(bytes.size(), at + 4 + length)), at + 4,
                            names);
      } else if (type == 5) {
        names.emplace_back("cue sheet");
      } else if (type == 6 && std::find(names.begin(), names.end(), "pictures") == names.end()) {
        names.emplace_back("pictures");
      }
      if (last) {
        break;
      }
      at += 4 + length;
    }
  } else if (bytes.compare(0, 4, "OggS") == 0) {
    const std::string packet = OggCommentPacket(bytes);
    if (packet.compare(0, 7, "\x03vorbis") == 0) {
      AddUncommonComments(packet, 7, names);
    } else if (packet.compare(0, 8, "OpusTags") == 0) {
      AddUncommonComments(packet, 8, names);
    }
  }
  return names;
}

}  // namespace

void TSoundMetadata::Read(SNDFILE* file, int channels) {
  channelMap_.assign(static_cast<size_t>(channels), 0);
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, channelMap_.data(),
                 static_cast<int>(channelMap_.size() * sizeof(int))) != SF_TRUE) {
    channelMap_.clear();
  }
  for (const TStringName& named : kStrings) {
    if (const char* text = sf_get_string(file, named.kind)) {
      strings_[named.kind] = text;
    }
  }
  ReadBlob(file, SFC_GET_BROADCAST_INFO, sizeof(TBroadcast), broadcast_);
  uint32_t cueCount = 0;
  if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) {
    cueCount = std::min(cueCount, kMostCues);
    ReadBlob(file, SFC_GET_CUE, sizeof(uint32_t) + cueCount * sizeof(SF_CUE_POINT), cues_);
  }
  SF_INSTRUMENT found{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &found, sizeof found) == SF_TRUE) {
    instrument_ = found;
  }
  ReadBlob(file, SFC_GET_CART_INFO, sizeof(TCart), cart_);
  ambisonic_ = sf_command(file, SFC_WAVEX_GET_AMBISONIC, nullptr, 0);
}

void TSoundMetadata::Write(SNDFILE* file) const {
  if (!channelMap_.empty()) {
    sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap_.data()),
               static_cast<int>(channelMap_.size() * sizeof(int)));
  }
  if (ambisonic_ == SF_AMBISONIC_B_FORMAT) {
    sf_command(file, SFC_WAVEX_SET_AMBISONIC, nullptr, SF_AMBISONIC_B_FORMAT);
  }
  for (const auto& [kind, text] : strings_) {
    sf_set_string(file, kind, text.c_str());
  }
  // libsndfile takes these two at the size their text fills, no larger.
  if (!broadcast_.empty()) {
    const auto* info = reinterpret_cast<const TBroadcast*>(broadcast_.data());
    const size_t size = offsetof(TBroadcast, coding_history) +
                        std::min<size_t>(info->coding_history_size, sizeof info->coding_history);
    sf_command(file, SFC_SET_BROADCAST_INFO, const_cast<char*>(broadcast_.data()),
               static_cast<int>(size));
  }
  if (!cues_.empty()) {
    sf_command(file, SFC_SET_CUE, const_cast<uint32_t*>(cues_.data()),
               static_cast<int>(cues_.size() * sizeof(uint32_t)));
  }
  if (instrument_) {
    SF_INSTRUMENT copy = *instrument_;
    sf_command(file, SFC_SET_INSTRUMENT, &copy, sizeof copy);
  }
  if (!cart_.empty()) {
    const auto* info = reinterpret_cast<const TCart*>(cart_.data());
    const size_t size =
        offsetof(TCart, tag_text) + std::min<size_t>(info->tag_text_size, sizeof info->tag_text);
    sf_command(file, SFC_SET_CART_INFO, const_cast<char*>(cart_.data()), static_cast<int>(size));
  }
}

std::vector<std::string> TSoundMetadata::Missing(const TSoundMetadata& kept) const {
  std::vector<std::string> missing;
  if (!channelMap_.empty() && kept.channelMap_ != channelMap_) {
    missing.emplace_back("channel map");
  }
  if (ambisonic_ == SF_AMBISONIC_B_FORMAT && kept.ambisonic_ != ambisonic_) {
    missing.emplace_back("Ambisonic flag");
  }
  for (const TStringName& named : kStrings) {
    const auto found = strings_.find(named.kind);
    const auto other = kept.strings_.find(named.kind);
    // libsndfile adds its own name to the software string.
    if (found != strings_.end() &&
        (other == kept.strings_.end() || other->second.rfind(found->second, 0) != 0)) {
      missing.emplace_back(named.name);
    }
  }
  // libsndfile sets the version and appends its own line to the coding history.
  if (!broadcast_.empty() &&
      (!SameRange(broadcast_, kept.broadcast_, 0, offsetof(TBroadcast, version)) ||
       !SameRange(broadcast_, kept.broadcast_, offsetof(TBroadcast, umid),
                  offsetof(TBroadcast, reserved)))) {
    missing.emplace_back("Broadcast WAV information");
  }
  if (!cues_.empty() && !SameCues(cues_, kept.cues_)) {
    missing.emplace_back("cue points");
  }
  if (instrument_ && (!kept.instrument_ || !SameInstrument(*instrument_, *kept.instrument_))) {
    missing.emplace_back("instrument and loop points");
  }
  if (!cart_.empty() && !SameRange(cart_, kept.cart_, 0, offsetof(TCart, tag_text_size))) {
    missing.emplace_back("cart information");
  }
  return missing;
}

std::vector<std::string> TSoundMetadata::Uncarried(SNDFILE* file, const std::string& path) {
  std::vector<std::string> uncarried;
  SF_LOOP_INFO loop{};
  if (sf_command(file, SFC_GET_LOOP_INFO, &loop, sizeof loop) == SF_TRUE) {
    uncarried.emplace_back("ACID loop information");
  }
  const auto add = [&uncarried](const std::string& name) {
    if (std::find(uncarried.begin(), uncarried.end(), name) == uncarried.end()) {
      uncarried.push_back(name);
    }
  };
  for (SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, nullptr); chunk != nullptr;
       chunk = sf_next_chunk_iterator(chunk)) {
    // The id first (reading no data), then the contents of a LIST chunk only.
    SF_CHUNK_INFO info{};
    char none = 0;
    info.data = &none;
    if (sf_get_chunk_data(chunk, &info) != SF_ERR_NO_ERROR) {
      continue;
    }
    const std::string id(info.id, strnlen(info.id, std::min<size_t>(info.id_size, sizeof info.id)));
    if (id == "LIST") {
      sf_get_chunk_size(chunk, &info);
      info.datalen = std::min<unsigned>(info.datalen, kLargestList);
      std::vector<char> data(info.datalen);
      info.data = data.data();
      if (sf_get_chunk_data(chunk, &info) != SF_ERR_NO_ERROR) {
        continue;
      }
      for (const std::string& name : UncarriedListItems(data)) {
        add(name);
      }
    } else if (!IsCarriedChunk(id)) {
      add("'" + id + "' chunk");
    }
  }
  for (const std::string& name : UncarriedComments(path)) {
    add(name);
  }
  return uncarried;
}
