// A full entry (header, then payload) in one 8-byte aligned block, as callbacks receive it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "norvex/Norvex.h"

namespace Norvex {

class EntryBlock {
 public:
  EntryBlock(const NORVEX_EntryHeader& header, const std::string& payload)
      : length_(static_cast<uint32_t>(NORVEX_HEADER_SIZE + payload.size())),
        words_(std::make_shared<std::vector<uint64_t>>((length_ + 7) / 8)) {
    std::memcpy(words_->data(), &header, NORVEX_HEADER_SIZE);
    if (!payload.empty()) {
      std::memcpy(reinterpret_cast<uint8_t*>(words_->data()) + NORVEX_HEADER_SIZE, payload.data(), payload.size());
    }
  }

  const NORVEX_EntryHeader* Entry() const { return reinterpret_cast<const NORVEX_EntryHeader*>(words_->data()); }
  uint32_t Length() const { return length_; }

 private:
  uint32_t length_;
  std::shared_ptr<std::vector<uint64_t>> words_;  // shared: copies travel into queued callbacks
};

}  // namespace Norvex
