/*
 * Checks that text split over blocks comes back byte for byte and that a move hands it over whole;
 * both tests build their input with Piece and compare what MoveTo yields.
 */
#include "core/paged_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace torvik {
namespace {

// Pieces of uneven sizes, some larger than a block, with text that shows any byte out of place.
std::string Piece(int i) {
  // With i = 7 the piece has 1,500,007 bytes, more than a 1,048,576-byte block, so one Append must
  // split it.
  const std::size_t size = i % 7 == 0 ? 1'500'007 : static_cast<std::size_t>(i * 37 % 5000);
  std::string piece(size, ' ');
  for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<char>('a' + (i + k) % 26);
  return piece;
}

TEST(PagedText, TextAcrossBlocksComesOutWholeAndInOrder) {
  PagedText text;
  std::string expected = "head:";
  for (int i = 0; i < 60; ++i) {
    const auto piece = Piece(i);
    text.Append(piece);
    expected += piece;
  }
  text.Append("");
  EXPECT_EQ(text.Size(), expected.size() - 5);

  std::string out = "head:";
  text.MoveTo(out);
  // A plain bool comparison keeps a failure from printing megabytes of text.
  EXPECT_TRUE(out == expected) << "sizes " << out.size() << " / " << expected.size();
  EXPECT_EQ(text.Size(), 0u);

  text.Append("again");
  std::string second;
  text.MoveTo(second);
  EXPECT_EQ(second, "again") << "usable after being emptied";
}

TEST(PagedText, MovingHandsTheBlocksOver) {
  PagedText a;
  a.Append(Piece(7));
  PagedText b(std::move(a));
  PagedText c;
  // Gives c a block of its own, which the assignment must release before taking over.
  c.Append("dropped");
  c = std::move(b);
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(b.Size(), 0u);
  std::string out;
  c.MoveTo(out);
  EXPECT_EQ(out, Piece(7));
}

}  // namespace
}  // namespace torvik
