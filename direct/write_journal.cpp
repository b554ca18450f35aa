#include "direct/write_journal.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "core/clock.h"
#include "direct/reply.h"
#include "platform/platform.h"

namespace torvik {

namespace {

// A writing method and where its request and reply name what it touched.
struct JournaledMethod {
  std::string_view method;
  std::string_view typeInData;  // member of the request's data naming the kind of record or bill
  std::string_view idInData;    // member of the request's data naming the record or bill
  std::string_view idInResult;  // member of the reply's result holding the id it wrote; wins when present
};

constexpr std::array kJournaledMethods{
    JournaledMethod{"saveImage", "", "wareid", ""},
    JournaledMethod{"saveBasic", "basictype", "basicid", "id"},
    JournaledMethod{"deleteBasic", "basictype", "basicid", ""},
    JournaledMethod{"setBillNumber", "billtype", "", ""},
    JournaledMethod{"addBillPrintCount", "billtype", "billid", ""},
    JournaledMethod{"saveBill", "billtype", "billid", "billid"},
    JournaledMethod{"savePay", "", "billid", ""},  // the bill the receipt pays
    JournaledMethod{"addCSGroupItem", "cstype", "id", "CSTypeID"},
    JournaledMethod{"delCSGroupItem", "cstype", "cstypeid", ""},
};

// Outside values are kept short: a line is a record of who did what, not a copy of the request.
constexpr std::size_t kMaxValue = 64;

std::string Short(std::string text) {
  if (text.size() <= kMaxValue) return text;
  text.resize(kMaxValue);
  return text;  // an invalid UTF-8 tail is replaced when the line is written
}

std::string ResultMember(std::string_view body, std::string_view name) {
  const Json reply = Json::parse(body, nullptr, false);
  if (reply.is_discarded()) return {};
  const Json* result = FindMember(reply, "result");
  return result ? MemberText(*result, name) : std::string();
}

}  // namespace

std::vector<std::string_view> JournaledMethods() {
  std::vector<std::string_view> names;
  for (const auto& m : kJournaledMethods) names.push_back(m.method);
  return names;
}

std::optional<Json> WriteJournalEntry(std::string_view method, const DirectParams& params,
                                      const ParamTree& data, std::string_view replyBody,
                                      std::chrono::system_clock::time_point time) {
  const auto found = std::find_if(kJournaledMethods.begin(), kJournaledMethods.end(),
                                  [&](const JournaledMethod& m) { return m.method == method; });
  if (found == kJournaledMethods.end()) return std::nullopt;

  const auto code = EnvelopeErrorCode(replyBody);
  std::string id;
  if (!found->idInResult.empty() && code == 0) id = ResultMember(replyBody, found->idInResult);
  if (id.empty() && !found->idInData.empty()) id = data.GetString(found->idInData);

  Json entry = Json::object();
  entry["time"] = FormatDateTimeMs(ToLocalTime(time));
  entry["database"] = Short(params.database);
  entry["operatorid"] = Short(params.operatorid);
  entry["tenantoperatorid"] = params.tenantoperatorid;
  entry["deviceid"] = Short(params.deviceid);
  entry["method"] = found->method;
  if (!found->typeInData.empty()) entry["type"] = Short(data.GetString(found->typeInData));
  entry["id"] = Short(std::move(id));
  entry["error_code"] = code ? Json(*code) : Json(nullptr);  // null: no envelope (the request failed)
  return entry;
}

TWriteJournal::TWriteJournal(Options options) : options_(std::move(options)) {}

TWriteJournal::~TWriteJournal() {
  if (file_) std::fclose(file_);
}

std::filesystem::path TWriteJournal::Rotated(int n) const {
  auto path = options_.file;
  path += "." + std::to_string(n);
  return path;
}

bool TWriteJournal::OpenLocked() {
  if (file_) return true;
  std::error_code ec;
  std::filesystem::create_directories(options_.file.parent_path(), ec);
  file_ = platform::OpenFile(options_.file, "ab");
  if (!file_) return false;
  const auto size = std::filesystem::file_size(options_.file, ec);
  size_ = ec ? 0 : size;
  return true;
}

void TWriteJournal::RotateLocked() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove(Rotated(options_.keep), ec);
  for (int n = options_.keep - 1; n >= 1; --n) std::filesystem::rename(Rotated(n), Rotated(n + 1), ec);
  if (options_.keep >= 1)
    std::filesystem::rename(options_.file, Rotated(1), ec);
  else
    std::filesystem::remove(options_.file, ec);
}

bool TWriteJournal::Append(const Json& entry) noexcept {
  try {
    auto line = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    std::lock_guard lock(mu_);
    if (!OpenLocked()) {
      ++failures_;
      return false;
    }
    if (size_ > 0 && size_ + line.size() > options_.maxBytes) {
      RotateLocked();
      if (!OpenLocked()) {
        ++failures_;
        return false;
      }
    }
    const bool written =
        std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
    if (!written) {
      // The file may hold part of the line now: start the next one on a line of its own.
      std::fclose(file_);
      file_ = nullptr;
      ++failures_;
      return false;
    }
    size_ += line.size();
    return true;
  } catch (...) {
    std::lock_guard lock(mu_);
    ++failures_;
    return false;
  }
}

std::vector<std::string> TWriteJournal::LastLines(std::size_t count) const {
  count = std::min(count, kMaxLinesServed);
  std::vector<std::string> newestFirst;
  std::lock_guard lock(mu_);
  for (int n = 0; n <= options_.keep && newestFirst.size() < count; ++n) {
    std::ifstream in(n == 0 ? options_.file : Rotated(n), std::ios::binary);
    if (!in) continue;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(std::move(line));
    for (auto it = lines.rbegin(); it != lines.rend() && newestFirst.size() < count; ++it)
      newestFirst.push_back(std::move(*it));
  }
  return {std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend())};
}

std::uint64_t TWriteJournal::Failures() const {
  std::lock_guard lock(mu_);
  return failures_;
}

}  // namespace torvik
