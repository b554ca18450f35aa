#include "core/paged_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace torvik {

namespace {

// Large enough that taking blocks from the system costs little, small enough that the last one
// wastes little.
constexpr std::size_t kBlockBytes = 1 << 20;

}  // namespace

PagedText::~PagedText() {
  Release();
}

PagedText::PagedText(PagedText&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})), size_(std::exchange(other.size_, 0)) {}

PagedText& PagedText::operator=(PagedText&& other) noexcept {
  if (this != &other) {
    Release();
    blocks_ = std::exchange(other.blocks_, {});
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void PagedText::Release() {
  for (const auto& block : blocks_) platform::FreePages(block.data, kBlockBytes);
  blocks_.clear();
  size_ = 0;
}

void PagedText::Append(std::string_view text) {
  while (!text.empty()) {
    if (blocks_.empty() || blocks_.back().used == kBlockBytes) {
      blocks_.reserve(blocks_.size() + 1);  // no block is lost should the list fail to grow
      blocks_.push_back({static_cast<char*>(platform::AllocatePages(kBlockBytes)), 0});
    }
    auto& block = blocks_.back();
    const auto n = std::min(text.size(), kBlockBytes - block.used);
    std::memcpy(block.data + block.used, text.data(), n);
    block.used += n;
    size_ += n;
    text.remove_prefix(n);
  }
}

void PagedText::MoveTo(std::string& out) {
  for (auto& block : blocks_) {
    out.append(block.data, block.used);
    platform::FreePages(std::exchange(block.data, nullptr), kBlockBytes);
  }
  blocks_.clear();
  size_ = 0;
}

}  // namespace torvik
