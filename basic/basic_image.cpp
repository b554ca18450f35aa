/*
 * Writes picture addresses into records, serves the picture behind an address, and stores uploads,
 * all on the BasicImage table, where type, record id and picture number together name one picture.
 * ImageAddress and ReadImageKey are two halves of one format and must agree on the parameter
 * letters. The address carries the server's token, which the route compares before it touches a
 * database. The page functions gather the keys of the rows first, ask once, and then hand the
 * results back by row position.
 */
#include "basic/basic_image.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "basic/basic_types.h"
#include "basic/image_codec.h"
#include "core/text.h"
#include "core/token.h"
#include "direct/client_login.h"

namespace torvik {

namespace {

constexpr std::string_view kSelectImage =
    "SELECT ImageData FROM BasicImage WHERE IndexID = :IndexID AND BasicType = :BasicType AND BasicID = "
    ":BasicID";
constexpr std::string_view kImageNumbers =
    "SELECT IndexID FROM BasicImage WHERE BasicType = :BasicType AND BasicID = :BasicID ORDER BY IndexID";
// P_InsertBasicImage's answer when the number is already taken; another upload took it meanwhile.
constexpr int kImageNumberTaken = -4;
// Uploads of one picture at the same time each try again with the next free number.
constexpr int kSaveImageAttempts = 5;

// Number 0 is the main picture, the one that rows with a single picture member point to.
constexpr std::string_view kHasMainImage =
    "SELECT 1 FROM BasicImage WHERE IndexID = 0 AND BasicType = :BasicType AND BasicID = :BasicID";

// The picture a route address names.
struct ImageKey {
  // A key left at its defaults has empty texts and type 0, so RefusedByAddress turns it down.
  std::string database, token, key;
  int basicType = 0;
  int indexID = 0;
};

// "image?d=shop&b=308&t=T&i=0&k=00001" gives database "shop", type 308, token "T", number 0 and
// key "00001". Fields are found by name, so their order in the address doesn't matter.
ImageKey ReadImageKey(std::string_view target) {
  const auto query = target.find('?');
  if (query == std::string_view::npos) return {};
  // The first occurrence of a name counts, as for every request parameter.
  std::map<std::string, std::string> first;
  for (auto& field : DecodeFormFields(target.substr(query + 1))) first.insert(std::move(field));
  const auto text = [&](const char* name) {
    const auto it = first.find(name);
    return it == first.end() ? std::string() : it->second;
  };
  ImageKey k;
  k.database = text("d");
  k.token = text("t");
  k.key = text("k");
  k.basicType = StringToInt(text("b"));
  k.indexID = StringToInt(text("i"));
  return k;
}

// The token is deliberately absent from the line; keep it out of the log when adding fields.
void LogImageRequest(TSysPublic& sys, const ImageKey& k) {
  sys.LogMessage("读取图片，数据库：[" + LoggedValue(k.database) + "]编号：[" + LoggedValue(k.key) +
                 "]类型：[" + std::to_string(k.basicType) + "]序号：[" + std::to_string(k.indexID) + "]");
}

// The refusals the address decides by itself.
bool RefusedByAddress(TSysPublic& sys, const ImageKey& k) {
  // Type 0 is refused but number 0 is not, since that is the main picture. The token is compared
  // last, once the other values are known to be usable.
  return k.database.empty() || k.key.empty() || k.token.empty() || k.basicType <= 0 || k.indexID < 0 ||
         !TokenMatches(sys.Token(), k.token);
}

DirectHttpReply EmptyImage() {
  DirectHttpReply reply;
  reply.contentType = "image/jpeg";
  return reply;
}

}  // namespace

// ImageAddress("shop", 308, "T", 0, "00001") gives "image?d=shop&b=308&t=T&i=0&k=00001". The
// address is relative, without a leading slash.
std::string ImageAddress(std::string_view pvDatabase, int pvBasicType, std::string_view pvToken,
                         int pvIndexID, std::string_view pvKey) {
  std::string address = "image?d=";
  address.append(pvDatabase);
  address += "&b=" + std::to_string(pvBasicType);
  address += "&t=";
  address.append(pvToken);
  address += "&i=" + std::to_string(pvIndexID);
  address += "&k=";
  address.append(pvKey);
  return address;
}

Json ImageAddresses(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDatabase, int pvBasicType,
                    std::string_view pvKey) {
  Json images = Json::array();
  // Read once, so the addresses of one answer all carry the same token.
  const std::string token = sys.Token();
  pvQuery.Open(kImageNumbers, {{"BasicType", std::int64_t{pvBasicType}}, {"BasicID", std::string(pvKey)}});
  for (auto& rows = pvQuery.Rows(); !rows.Eof(); rows.Next())
    images.push_back(ImageAddress(pvDatabase, pvBasicType, token, static_cast<int>(rows.AsInt64(0)), pvKey));
  return images;
}

std::optional<DirectHttpReply> RefuseBasicImageAtOnce(TSysPublic& sys, const DirectHttpRequest& pvRequest) {
  try {
    const ImageKey k = ReadImageKey(pvRequest.target);
    // Nothing is logged for a picture that passes, because DirectGetBasicImage logs the request
    // itself; a request that goes through both is logged once.
    if (!RefusedByAddress(sys, k)) return std::nullopt;
    LogImageRequest(sys, k);
  } catch (const std::exception& e) {
    sys.LogMessage(e.what(), "getBasicImage");
  }
  // Reached after a refusal and after an exception alike, so an address that can't be read is
  // answered here too.
  return EmptyImage();
}

DirectHttpReply DirectGetBasicImage(TSysPublic& sys, const DirectHttpRequest& pvRequest) {
  DirectHttpReply reply = EmptyImage();
  try {
    const ImageKey k = ReadImageKey(pvRequest.target);
    LogImageRequest(sys, k);
    // The address is checked again, so this function doesn't rely on RefuseBasicImageAtOnce having
    // run. The database name comes from the request and must be approved before PopQuery uses it.
    if (RefusedByAddress(sys, k) || !PhoneMayUseDatabase(sys, k.database)) return reply;

    auto query = sys.SqlPool().PopQuery(k.database);
    if (query->Open(kSelectImage, {{"IndexID", std::int64_t{k.indexID}},
                                   {"BasicType", std::int64_t{k.basicType}},
                                   {"BasicID", k.key}}) > 0) {
      auto& rows = query->Rows();
      rows.First();
      // Without a matching row this is skipped and the body stays empty, the same answer as a
      // refusal.
      reply.body = rows.AsText(0);
    }
  } catch (const std::exception& e) {
    // The phone only ever sees the empty picture; the reason goes to the log.
    reply.body.clear();
    sys.LogMessage(e.what(), "getBasicImage");
  }
  return reply;
}

std::string DirectSaveImage(DirectCall& call) {
  return AnswerDirect(call.sys, "saveImage", [&](DirectReply& reply) {
    const std::string wareID = call.qparam.GetString("wareid");
    if (wareID.empty()) return reply.Refuse("商品编号不能为空");
    // Converted once, before the retry loop and before anything is taken from the pools, so that
    // slow work on a large picture holds no connection.
    const std::string jpeg = UploadedImageToJpeg(call.qparam.GetString("image"));

    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    auto proc = call.sys.SqlPool().PopPro(call.params.database);
    // Each round reads the numbers afresh. With 0 and 1 stored it tries 2; if another upload takes
    // 2 first, the procedure answers -4, the next round sees 0, 1 and 2, and tries 3. The fifth
    // collision ends in a refusal.
    for (int attempt = 1;; ++attempt) {
      std::vector<int> taken;
      query->Open(kImageNumbers, {{"BasicType", std::int64_t{kBasicWare}}, {"BasicID", wareID}});
      for (auto& rows = query->Rows(); !rows.Eof(); rows.Next())
        taken.push_back(static_cast<int>(rows.AsInt64(0)));
      const int index = NextImageIndex(taken);

      // Prepared anew in each round, because the number and the picture's name change with it.
      proc->Prepare("P_InsertBasicImage");
      proc->AddIn("@OperatorID", call.params.operatorid);
      proc->AddIn("@CompanyID", call.params.companyid);
      proc->AddIn("@IndexID", std::int64_t{index});
      proc->AddIn("@BasicType", std::int64_t{kBasicWare});
      proc->AddIn("@BasicID", wareID);
      proc->AddIn("@ImageName", "图片" + std::to_string(index + 1));
      proc->AddIn("@ImageData", db::Blob{jpeg});
      proc->ExecProc();
      const int result = proc->GetProcResult();
      // Must come before the general test, since -4 is negative as well. On the last attempt it
      // falls through and is refused like other errors.
      if (result == kImageNumberTaken && attempt < kSaveImageAttempts) continue;
      if (result < 0) return reply.Refuse("保存失败");
      return reply.Succeed();
    }
  });
}

// No numbers give 0, and {0, 1} gives 2. {0, 2} has count 2, which is taken, so the answer is 3;
// {0, 5} gives 2, which is free. An empty list returns at the first test, so max_element has at
// least one element to look at.
int NextImageIndex(const std::vector<int>& pvTaken) {
  const int count = static_cast<int>(pvTaken.size());
  if (std::find(pvTaken.begin(), pvTaken.end(), count) == pvTaken.end()) return count;
  return *std::max_element(pvTaken.begin(), pvTaken.end()) + 1;
}

void FillRecordImage(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvDatabase,
                     int pvBasicType, std::string_view pvKeyField, std::string_view pvValueName) {
  const std::string key = ValueText(pvData[std::string(pvKeyField)]);
  if (key.empty()) return;
  const bool found =
      pvQuery.Open(kHasMainImage, {{"BasicType", std::int64_t{pvBasicType}}, {"BasicID", key}}) > 0;
  pvData[std::string(pvValueName)] = found ? ImageAddress(pvDatabase, pvBasicType, sys.Token(), 0, key) : "";
}

void FillDataSetImage(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvDatabase,
                      int pvBasicType, std::string_view pvKeyField, std::string_view pvValueName) {
  if (!pvData.is_array()) return;
  // One statement for the page, whatever its size.
  std::vector<std::string> rowKeys;
  rowKeys.reserve(pvData.size());
  // One entry for each row, empty ones included, so that index i means the same row in rowKeys,
  // keys and pvData.
  for (auto& row : pvData) rowKeys.push_back(ValueText(row[std::string(pvKeyField)]));
  const PageKeys keys(rowKeys);
  // Without a key there is nothing to ask for, and an empty IN list would not be valid SQL.
  if (keys.Empty()) return;
  std::unordered_set<std::string> withImage;
  pvQuery.Open(
      "SELECT BasicID FROM BasicImage WHERE IndexID = 0 AND BasicType = :BasicType AND BasicID IN (" +
          keys.InList() + ")",
      keys.Params({{"BasicType", std::int64_t{pvBasicType}}}));
  // Stored ids are brought to the form KeyOfRow returns, or the lookup below would miss them.
  for (auto& rows = pvQuery.Rows(); !rows.Eof(); rows.Next()) withImage.insert(ComparedKey(rows.AsText(0)));
  const std::string token = sys.Token();
  for (std::size_t i = 0; i < pvData.size(); ++i) {
    // A row without a key doesn't get the member at all, unlike a row whose record has no picture,
    // which gets "".
    if (rowKeys[i].empty()) continue;
    pvData[i][std::string(pvValueName)] = withImage.contains(keys.KeyOfRow(i))
                                              ? ImageAddress(pvDatabase, pvBasicType, token, 0, rowKeys[i])
                                              : "";
  }
}

void FillDataSetImageAddresses(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, const PageKeys& pvKeys,
                               const std::vector<std::string>& pvRowKeys, std::string_view pvDatabase,
                               int pvBasicType, std::string_view pvValueName) {
  // Picture numbers by record key. The statement sorts by IndexID within a record, so each list is
  // filled in picture order.
  std::unordered_map<std::string, std::vector<int>> numbers;
  // Only the statement is skipped when the page has no keys; the loop below still gives each row
  // its empty array.
  if (!pvKeys.Empty()) {
    pvQuery.Open("SELECT BasicID, IndexID FROM BasicImage WHERE BasicType = :BasicType AND BasicID IN (" +
                     pvKeys.InList() + ") ORDER BY BasicID, IndexID",
                 pvKeys.Params({{"BasicType", std::int64_t{pvBasicType}}}));
    for (auto& rows = pvQuery.Rows(); !rows.Eof(); rows.Next())
      numbers[ComparedKey(rows.AsText(0))].push_back(static_cast<int>(rows.AsInt64(1)));
  }
  const std::string token = sys.Token();
  // pvKeys and pvRowKeys must have been made from these same rows in this order. The lookup uses
  // the compared form of the key, while the address carries the key as the row holds it.
  for (std::size_t i = 0; i < pvData.size(); ++i) {
    Json images = Json::array();
    if (const auto found = numbers.find(pvKeys.KeyOfRow(i)); found != numbers.end())
      for (const int index : found->second)
        images.push_back(ImageAddress(pvDatabase, pvBasicType, token, index, pvRowKeys[i]));
    pvData[i][std::string(pvValueName)] = std::move(images);
  }
}

}  // namespace torvik
