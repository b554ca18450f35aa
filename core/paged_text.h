#pragma once
// Text built by appending, for replies too large to copy: it is kept in blocks taken from the system
// (platform::AllocatePages), so it never moves while it grows, and each block leaves the process as
// soon as its text has been copied out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

class PagedText {
 public:
  PagedText() = default;
  ~PagedText();
  PagedText(PagedText&& other) noexcept;
  PagedText& operator=(PagedText&& other) noexcept;
  PagedText(const PagedText&) = delete;
  PagedText& operator=(const PagedText&) = delete;

  void Append(std::string_view text);
  std::size_t Size() const { return size_; }

  // Appends the text to `out`, giving each block back as soon as it is copied, so that the text is
  // held once throughout (`out` should have room reserved). Leaves this text empty.
  void MoveTo(std::string& out);

 private:
  struct Block {
    char* data;
    std::size_t used;
  };
  void Release();

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace torvik
