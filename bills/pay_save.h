#pragma once
// Recording money received from a client ("savePay"): a receipt (bill type 171) with one money line,
// posted at once, and linked to the bill it pays.

#include <string>

#include "direct/direct_call.h"

namespace torvik {

// "savePay": data {"date", "clientid", "personid", "branchid", "accountid", "sumto", "billid" (the bill
// it pays; 0 none)}. Writes the receipt and its line in one transaction with the next receipt number,
// posts it, then advances the receipt numbers and links it to "billid". Answers error code 0 and an
// empty result; -102001 and why: "收款金额必须大于0！" (nothing written), "保存单据失败！<code>",
// "保存单据明细失败！<code>" (nothing of the receipt stays), the posting message (the receipt stays an
// unposted draft, the numbers are not advanced), or, when the link fails after the posting, a message
// that says the receipt is posted but not linked.
std::string DirectSavePay(DirectCall& call);

}  // namespace torvik
