// libFuzzer target for the bill-number format: RenderBillNumber with the Chinese regional settings
// must always answer (it throws nothing), never crash, loop or read out of bounds, and its answer
// stays within a fixed multiple of the format's length. Where the rendered date-time picture has no
// [...] pair the answer is that picture; where it has one, the text around the pair is kept.
//
// Input layout: the last used sequence value (4 bytes, little-endian), the year (4 bytes,
// little-endian, taken as 1..999999999 as a short date can give it), then one byte each for the
// month, day, hour, minute and second, two bytes for the millisecond, and the format text. Missing
// header bytes count as zero; every moment is a real calendar date and time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bills/bill_number.h"
#include "core/clock.h"
#include "core/date_format.h"

namespace {

using torvik::LocalTime;

constexpr std::size_t kHeaderSize = 15;

// The longest text one format character can turn into: "c" is the short date and the long time,
// "yyyy/m/d h:mm:ss" with a nine-digit year (24 bytes); a numeric picture at most doubles its text
// (a digit and a thousands separator a place) and adds the ten digits of a 32-bit value with their
// separators.
constexpr std::size_t kMaxBytesPerChar = 2 * 24;
constexpr std::size_t kMaxExtraBytes = 64;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  std::uint32_t Next(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint32_t byte = at_ < in_.size() ? static_cast<unsigned char>(in_[at_]) : 0;
      value |= byte << (8 * i);
      ++at_;
    }
    return value;
  }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
};

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  Reader reader(in);
  const std::uint32_t sequence = reader.Next(4);
  LocalTime moment;
  moment.year = static_cast<int>(1 + reader.Next(4) % 999'999'999);
  moment.month = static_cast<int>(1 + reader.Next(1) % 12);
  moment.day = static_cast<int>(1 + reader.Next(1) %
                                        static_cast<std::uint32_t>(DaysInMonth(moment.year, moment.month)));
  moment.hour = static_cast<int>(reader.Next(1) % 24);
  moment.minute = static_cast<int>(reader.Next(1) % 60);
  moment.second = static_cast<int>(reader.Next(1) % 60);
  moment.millisecond = static_cast<int>(reader.Next(2) % 1000);
  const std::string_view format = size > kHeaderSize ? in.substr(kHeaderSize) : std::string_view();

  const auto& regional = torvik::ChineseRegionalSettings();
  const std::string number = torvik::RenderBillNumber(sequence, format, moment, regional);
  Check(number.size() <= kMaxBytesPerChar * (format.size() + 1) + kMaxExtraBytes);

  std::string plain;
  for (const char c : format)
    if (c != '\r') plain += c;
  const std::string text = torvik::FormatDateTime(plain, moment, regional);
  const auto open = text.find('[');
  const auto close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    Check(number == text);
  } else {
    const std::string_view head = std::string_view(text).substr(0, open);
    const std::string_view tail = std::string_view(text).substr(close + 1);
    Check(number.size() >= head.size() + tail.size());
    Check(std::string_view(number).substr(0, head.size()) == head);
    Check(std::string_view(number).substr(number.size() - tail.size()) == tail);
  }
  return 0;
}
