/*
 * Turns one phone request into one call of the delete procedure and builds the reply from its
 * result code and output text.
 */
#include "basic/basic_delete.h"

#include "basic/basic_types.h"
#include "core/text.h"

namespace torvik {

std::string DirectDeleteBasic(DirectCall& call) {
  return AnswerDirect(call.sys, "deleteBasic", [&](DirectReply& reply) {
    const int basicType = call.qparam.GetInt("basicType");
    // Tested before PopPro, so this refusal takes nothing from the pool. Other unsuitable types,
    // such as 999, are left for the procedure to refuse.
    if (basicType == 0) return reply.Refuse("基本信息类型错误");
    auto proc = call.sys.SqlPool().PopPro(call.params.database);
    proc->Prepare("P_DeleteBasicInfo");
    proc->AddIn("@OperatorID", call.params.operatorid);
    proc->AddIn("@CompanyID", call.params.companyid);
    proc->AddIn("@SelfID", call.qparam.GetString("basicId"));
    proc->AddIn("@dbname", S(GetBasicTableName(basicType)));
    proc->AddInOut("@OutErrorMsg", "nvarchar(500)");
    proc->ExecProc();
    if (proc->GetProcResult() < 0) return reply.Refuse(proc->OutText("@OutErrorMsg"));
    reply.Succeed();
  });
}

}  // namespace torvik
