// The byte form of an attribute list: "XAL1", the attribute count (32 bits), then per
// attribute its name length (16 bits), name, type code (8 bits), flags (32 bits), value length
// (32 bits) and value. Texts travel without their NUL; a list is its item count (32 bits) and
// per item a length (32 bits) and the bytes. Little-endian throughout.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace Norvex {

constexpr char kAttributeListMagic[4] = {'X', 'A', 'L', '1'};

class WireReader {
 public:
  WireReader(const void* data, uint32_t length) : data_(static_cast<const uint8_t*>(data)), left_(length) {}

  bool Bytes(const uint8_t*& out, uint32_t count) {
    if (count > left_) return false;
    out = data_;
    data_ += count;
    left_ -= count;
    return true;
  }

  template <typename T>
  bool Number(T& out) {
    const uint8_t* bytes;
    if (!Bytes(bytes, sizeof(T))) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    out = static_cast<T>(value);
    return true;
  }

  uint32_t Left() const { return left_; }

 private:
  const uint8_t* data_;
  uint32_t left_;
};

class WireWriter {
 public:
  void Bytes(const void* data, size_t count) { out_.append(static_cast<const char*>(data), count); }

  template <typename T>
  void Number(T value) {
    uint64_t bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }

  const std::string& Text() const { return out_; }

 private:
  std::string out_;
};

}  // namespace Norvex
