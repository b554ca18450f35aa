#pragma once
// Posting a saved bill (the database calls it transfer), reading a stored procedure's result code, and
// the messages a phone shows for the database's posting error codes.

#include <string>
#include <string_view>

#include "db/sql_pool.h"

namespace torvik {

inline constexpr std::string_view kProcUpdateBillTransfer = "P_UpdateBillTransfer";
inline constexpr std::string_view kProcUpdateBillOrderTransfer = "P_UpdateBillOrderTransfer";

// The result code of an executed procedure: its return value, or -1 when it gave none. Zero or more is
// a result, negative an error code of the database.
int GetProcResult(const db::TStoredProc& pvProc);

// Posts bill `pvBillID` of type `pvBillType` (P_UpdateBillOrderTransfer for order bills, else
// P_UpdateBillTransfer; the id is passed as given). Answers the result code. On a negative code the
// ids of the ware, client (the serial number for -51/-52), account and stock the database reports are
// copied into the four out arguments; otherwise they are left as they are. Throws what the database
// throws.
int UpdateBillTransfer(db::TStoredProc& pvProc, std::string_view pvOperatorID, std::string_view pvCompanyID,
                       int pvBillVersion, int pvBillType, int pvBillID, int pvTransCard,
                       std::string& pvOutWareID, std::string& pvOutClientID, std::string& pvOutAccountID,
                       std::string& pvOutStockID);

// What a posting message names besides the code.
struct PostingNames {
  std::string wareCode;     // CodeName of the ware
  std::string wareName;     // LongName of the ware
  std::string clientName;   // LongName of the client
  std::string accountName;  // LongName of the account
  std::string stockName;    // LongName of the stock
  std::string serialNo;     // the client id text as posting returned it (the serial-number errors)
};

// The names of the records posting reported, as operator `pvOperatorID` sees them; an empty id, or a
// record the operator's view does not hold, gives an empty name. Throws what the database throws.
PostingNames LookupPostingNames(db::TQuery& pvQuery, std::string_view pvOperatorID, std::string_view pvWareID,
                                std::string_view pvClientID, std::string_view pvAccountID,
                                std::string_view pvStockID);

// The message of a posting result code with the names filled in. Codes without a message of their own
// give the generic posting text with the code. Lines are separated by a carriage return.
std::string PostingErrorText(int pvErrorCode, const PostingNames& pvNames);

// LookupPostingNames, then PostingErrorText. `pvPersonID` is taken for the callers' sake; no message
// names the person.
std::string GetErrorMessage(db::TQuery& pvQuery, std::string_view pvOperatorID, int pvErrorCode,
                            std::string_view pvWareID, std::string_view pvClientID,
                            std::string_view pvAccountID, std::string_view pvStockID,
                            std::string_view pvPersonID);

}  // namespace torvik
