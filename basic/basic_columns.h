#pragma once
// Select-list pieces that the record list and the record reader share (alias A is the record's
// source).

#include <string_view>

namespace torvik {

// A staff member's own columns with the names of its company, client and department.
inline constexpr std::string_view kPersonColumns =
    ", A.WorkDate, A.CompanyID, (SELECT C.LongName FROM CompanyInfo C WHERE C.SelfID = A.CompanyID) AS "
    "CompanyName, "
    "A.ClientID, (SELECT C.LongName FROM ClientInfo C WHERE C.SelfID = A.ClientID) AS ClientName, "
    "A.BranchID, (SELECT C.LongName FROM BranchInfo C WHERE C.SelfID = A.BranchID) AS BranchName, "
    "A.Sex, A.Learning, A.Birthday, A.Telephone, A.MovePhone, A.EMail, A.Address, A.Abdicate";

inline constexpr std::string_view kStockColumns = ", A.StockType, A.ForRetail";

}  // namespace torvik
