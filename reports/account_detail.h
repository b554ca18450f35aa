#pragma once
// The movements of an account in a period with the balance at its end: of any record by basic type
// ("queryAccountDetail"), or of a partner's receivables, payables or advances
// ("queryAccountDetailClient").

#include <optional>
#include <string>
#include <string_view>

#include "direct/direct_call.h"

namespace torvik {

// The special-account key whose account "accounttype" `accountType` shows a partner's movements in
// (0 receivables, 1 payables, 2 advances received, 3 advances paid); nullopt for any other type,
// whose account id is empty.
std::optional<std::string_view> AccountDetailKey(int accountType);

// The failure message of a negative result code: "查询错误，错误代码：<code>".
std::string AccountQueryErrorMessage(int code);

// data {"basictype" 0, "billtype" "0", "accountid", "wareid", "clientid", "personid", "stockid",
// "branchid", "replaceid", "period", "positionid", "begindate", "enddate", "invoicebegindate",
// "invoiceenddate", "invoicestate" 0}; result {"detail": every row of the period (null when none),
// "foot": {"quantity", "referquantity", "sumto"}: the balance at "enddate"}. A result code of the
// movements below 0 other than -102 (no movement), or of the balance below 0, answers -102001 with
// AccountQueryErrorMessage.
std::string DirectQueryAccountDetail(DirectCall& call);

// data as above without "basictype" and "accountid", with "accounttype" 0 (AccountDetailKey);
// result {"detail": every row of the period numbered from 1 ("id"), "foot": {"totalnum", "sumtoa",
// "sumtob", "sumtoc", "quantity", "referquantity", "sumto"}}.
std::string DirectQueryAccountDetailClient(DirectCall& call);

}  // namespace torvik
