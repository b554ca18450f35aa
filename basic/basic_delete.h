#pragma once
// Deleting a master-data record from the phone ("deleteBasic"): the inventory database decides
// whether the record may go.

#include <string>

#include "direct/direct_call.h"

namespace torvik {

// "deleteBasic": data {"basicType", "basicId"}. Calls P_DeleteBasicInfo with the type's table and the
// id as sent; answers error code 0 and a null result when its result code is 0 or above, else
// -102001 with the procedure's own message (which may be empty). Basic type 0 answers
// "基本信息类型错误" without a call.
std::string DirectDeleteBasic(DirectCall& call);

}  // namespace torvik
