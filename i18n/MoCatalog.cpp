/*
 * Parses a catalog in one go when it is constructed and answers lookups from memory afterwards.
 * Reader hides the byte order and checks bounds on its reads, reporting bad input by throwing. The
 * texts are copied out, so the bytes are needed only during construction.
 */
#include "i18n/MoCatalog.h"

#include <cstdint>
#include <stdexcept>

namespace dravell {
namespace {

constexpr uint32_t kMagic = 0x950412DE;
constexpr uint32_t kSwappedMagic = 0xDE120495;

constexpr uint32_t Swap(uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {
    // Raw puts the bytes together as little-endian on any machine, so the swapped number means
    // that the catalog is big-endian and Word must turn each value round.
    uint32_t magic = Raw(0);
    if (magic != kMagic && magic != kSwappedMagic) Fail("not an MO catalog");
    swapped_ = magic == kSwappedMagic;
  }
  uint32_t Word(size_t at) const {
    uint32_t v = Raw(at);
    return swapped_ ? Swap(v) : v;
  }
  std::string String(size_t tableAt, uint32_t i) const {
    uint32_t length = Word(tableAt + 8ull * i);
    uint32_t offset = Word(tableAt + 8ull * i + 4);
    // Added in 64 bits, since the sum of two 32-bit values could wrap round and pass the test.
    if (uint64_t(offset) + length > bytes_.size()) Fail("string out of bounds");
    return std::string(bytes_.substr(offset, length));
  }

 private:
  uint32_t Raw(size_t at) const {
    if (at + 4 > bytes_.size()) Fail("truncated");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  [[noreturn]] static void Fail(const char* why) {
    throw std::runtime_error(std::string("message catalog: ") + why);
  }
  std::string_view bytes_;
  bool swapped_ = false;
};

}  // namespace

MoCatalog::MoCatalog(std::string_view bytes) {
  Reader r(bytes);
  if (r.Word(4) != 0) throw std::runtime_error("message catalog: unknown revision");
  uint32_t count = r.Word(8);
  uint32_t keys = r.Word(12);
  uint32_t texts = r.Word(16);
  // Each entry takes 8 bytes in the key table and 8 in the text table, so a larger count cannot
  // fit; 160 bytes allow 10 at most.
  if (count > bytes.size() / 16) throw std::runtime_error("message catalog: bad count");
  for (uint32_t i = 0; i < count; ++i) {
    entries_.emplace_back(r.String(keys, i), r.String(texts, i));
    // emplace keeps the first of two equal keys, so Find returns the earlier text while Entries
    // still lists both.
    index_.emplace(entries_.back().first, i);
  }
}

const std::string* MoCatalog::Find(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

}  // namespace dravell
