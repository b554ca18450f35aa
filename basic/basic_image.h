#pragma once
// Pictures of basic records (in practice wares): the picture address put into rows, the route that
// serves a picture by its address, and the upload.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_pool.h"
#include "direct/direct_call.h"
#include "direct/http_types.h"
#include "direct/page_keys.h"

namespace torvik {

// The relative address of picture `pvIndexID` of record `pvKey`:
// "image?d=<database>&b=<type>&t=<token>&i=<index>&k=<key>", values written as they are.
std::string ImageAddress(std::string_view pvDatabase, int pvBasicType, std::string_view pvToken,
                         int pvIndexID, std::string_view pvKey);

// The addresses of every picture of record `pvKey`, in picture-number order (an empty array when it
// has none).
Json ImageAddresses(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDatabase, int pvBasicType,
                    std::string_view pvKey);

// ImageAddresses for every row of the page `pvData` into its member `pvValueName` (an empty array for a
// row without a key), in one statement: `pvKeys` are the page's keys, `pvRowKeys` each row's key as
// the row holds it.
void FillDataSetImageAddresses(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, const PageKeys& pvKeys,
                               const std::vector<std::string>& pvRowKeys, std::string_view pvDatabase,
                               int pvBasicType, std::string_view pvValueName);

// The "/image" route: the stored JPEG bytes of the picture the query names (d, b, t, i, k), with
// content type "image/jpeg". Every refusal (missing or bad values, a token other than the server's,
// a database the pool does not list) and every failure answers an empty body of the same type.
DirectHttpReply DirectGetBasicImage(TSysPublic& sys, const DirectHttpRequest& pvRequest);
// The same empty reply, when the address alone refuses the picture (missing or bad values, a token
// other than the server's); nothing when the picture has to be looked up. Needs nothing but memory.
std::optional<DirectHttpReply> RefuseBasicImageAtOnce(TSysPublic& sys, const DirectHttpRequest& pvRequest);

// "saveImage": data {"image": a data URL of a JPEG or PNG picture, "wareid"}. Stores the picture as
// the ware's next picture (numbered from 0, named "图片1", "图片2", ...), PNG turned into JPEG.
std::string DirectSaveImage(DirectCall& call);

// The number of a record's next picture, given the numbers it has: their count when that number is
// free (so the first picture is 0, the second 1, ...), otherwise one past the highest, so that a record
// whose pictures have gaps never has one replaced.
int NextImageIndex(const std::vector<int>& pvTaken);

// Sets member `pvValueName` of the row to the address of the main picture (number 0) of the record
// whose id is the row's member `pvKeyField`, or to "" when it has none; leaves the row unchanged
// when the id is empty.
void FillRecordImage(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvDatabase,
                     int pvBasicType, std::string_view pvKeyField, std::string_view pvValueName);
// FillRecordImage for every row of the array `pvData`.
void FillDataSetImage(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvDatabase,
                      int pvBasicType, std::string_view pvKeyField, std::string_view pvValueName);

}  // namespace torvik
