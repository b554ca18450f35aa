/*
 * Answers the four login requests of a phone: login, database list, user list and password check.
 * A login stores the session once the cloud has vouched for the phone, and only then looks at the
 * database it names. The list shown to phones and the test of a named database both go through
 * PhoneDatabases, so the two follow one rule. Work on a database uses a pooled query, and the
 * answer is built inside AnswerDirect, whose callback either succeeds or refuses.
 */
#include "direct/client_login.h"

#include <algorithm>
#include <chrono>

#include "core/text.h"
#include "db/editions.h"
#include "direct/record_convert.h"

namespace torvik {

namespace {

constexpr std::string_view kNoOperator = "00000";

// Names separated by commas or blanks.
std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // Runs one step past the end so that the last name is closed as well. In "TORVIK_DEMO,
  // no_such_db" the comma at 11 closes the first name, the blank at 12 adds nothing because start
  // is already 12, and the end closes the second.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == ' ') {
      if (i > start) names.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return names;
}

// A list without names allows everything, and text made of commas and blanks alone also counts as
// such a list.
bool CloudAllows(const std::vector<std::string>& allowed, std::string_view name) {
  return allowed.empty() || std::any_of(allowed.begin(), allowed.end(),
                                        [&](const std::string& a) { return EqualsIgnoreCase(a, name); });
}

}  // namespace

// The result keeps the catalogue's order and spelling. "master" is dropped even when the cloud's
// list names it.
std::vector<std::string> PhoneDatabases(TSysPublic& sys) {
  const auto allowed = SplitNames(sys.DBList());
  std::vector<std::string> shown;
  for (auto& name : sys.SqlPool().DBList())
    if (CloudAllows(allowed, name) && !EqualsIgnoreCase(name, db::TSqlPool::kMaster))
      shown.push_back(std::move(name));
  return shown;
}

bool PhoneMayUseDatabase(TSysPublic& sys, std::string_view database) {
  const auto shown = PhoneDatabases(sys);
  return std::any_of(shown.begin(), shown.end(),
                     [&](const std::string& name) { return EqualsIgnoreCase(name, database); });
}

void getLoginParam(TSysPublic& sys, Json& pvData, const std::string& pvDatabase,
                   const std::string& pvOperatorID) {
  // One pooled query serves all the reads below, so each result is copied into JSON before the
  // next statement runs.
  auto query = sys.SqlPool().PopQuery(pvDatabase);
  pvData = Json::object();
  pvData["clientversion"] = db::ClientVersionOf(sys.Version());

  std::string limit;
  // The limit stays an empty string when there is no operator, when it is "00000", or when
  // LoginUser has no such row. The key is answered either way.
  if (!pvOperatorID.empty() && pvOperatorID != kNoOperator &&
      TSysPublic::QuerySql(*query, "SELECT [Limit] FROM LoginUser WHERE PersonID = :1", {pvOperatorID}) > 0) {
    auto& rows = query->Rows();
    rows.First();
    limit = rows.AsText(0);
  }
  pvData["limit"] = limit;

  Json userOptions = Json::object();
  TSysPublic::QuerySql(*query, "SELECT [order], stats FROM UserOption");
  for (auto& rows = query->Rows(); !rows.Eof(); rows.Next())
    userOptions[rows.AsText(0)] = static_cast<std::int32_t>(rows.AsInt64(1));
  pvData["useroption"] = std::move(userOptions);

  Json systemOptions = Json::object();
  TSysPublic::QuerySql(*query, "SELECT subname, subvalue FROM SystemOption");
  for (auto& rows = query->Rows(); !rows.Eof(); rows.Next()) systemOptions[rows.AsText(0)] = rows.AsText(1);
  pvData["systemoption"] = std::move(systemOptions);
}

std::string DirectServerLogin(DirectCall& call) {
  auto& sys = call.sys;
  const auto& p = call.params;
  if (!sys.ServerClientCheck(p.tenantid, p.tenantappid, p.tenantoperatorid, p.ctoken, p.deviceid))
    return MakeDirectResult(kDirectSessionError, kMsgSessionError, Json());

  return AnswerDirect(sys, "login", [&](DirectReply& reply) {
    // Stored before the database is looked at, so a login refused for its database still leaves a
    // session for getDBList.
    sys.Sessions().Store({sys.ServerID(), p.tenantappid, p.tenantoperatorid, p.ctoken});
    const auto database = call.qparam.GetString("database");
    if (database.empty()) {
      reply.Succeed();
      return;
    }
    // The list is asked first, and CheckDatabaseExists runs only for a name that is on it.
    if (PhoneMayUseDatabase(sys, database) && sys.CheckDatabaseExists(database)) {
      getLoginParam(sys, reply.result, database, call.qparam.GetString("operatorid"));
      reply.Succeed();
      return;
    }
    reply.Refuse(std::string(kMsgBadAccountDB), kDirectBadAccountDB);
  });
}

std::string DirectGetDBList(DirectCall& call) {
  auto& sys = call.sys;
  try {
    // Kept outside AnswerDirect, which would put the exception's own text into the answer.
    sys.InitSqlPool();
  } catch (const std::exception& e) {
    // The database server cannot be reached: the phone hears the plain failure, the log the reason.
    sys.LogMessage(e.what());
    return MakeDirectResult(kDirectFailed, kMsgFailed, Json());
  }
  return AnswerDirect(sys, "getDBList", [&](DirectReply& reply) {
    // Starts as an array so that an empty list is answered as [] and not as null.
    reply.result = Json::array();
    for (auto& name : PhoneDatabases(sys)) reply.result.push_back(std::move(name));
    reply.Succeed();
  });
}

std::string DirectGetUserList(DirectCall& call) {
  // The left join keeps a login user who has no PersonInfo row; the name is then null.
  static constexpr std::string_view kUsers =
      "SELECT A.PersonID id, B.LongName name, B.CompanyID companyid FROM LoginUser A "
      "LEFT JOIN PersonInfo B ON A.PersonID = B.SelfID";
  return AnswerDirect(call.sys, "getUserList", [&](DirectReply& reply) {
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    TSysPublic::QuerySql(*query, kUsers);
    DataSetToQJson(query->Rows(), reply.result);
    reply.Succeed();
  });
}

std::string DirectCheckUser(DirectCall& call) {
  static constexpr std::string_view kCheck =
      "SELECT 1 FROM LoginUser A LEFT JOIN PersonInfo B ON A.PersonID = B.SelfID "
      "WHERE B.SelfID = :1 AND A.Password = :2";
  auto& sessions = call.sys.Sessions();
  // Failures are counted under the session's operator, not under the "id" being tried, so changing
  // the id does not start a new count.
  const int op = call.params.tenantoperatorid;
  return AnswerDirect(call.sys, "checkUser", [&](DirectReply& reply) {
    // Guessing is slowed per session (see TSessionTable::BeginCheck): a check asked for too early is
    // refused without reaching the database, so waiting holds no handler thread.
    auto ticket = sessions.BeginCheck(op, TSessionTable::Clock::now());
    if (!ticket.Started()) {
      // Rounded up, so a remaining wait of 0.3 seconds reads as 1 and not as 0.
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(ticket.Wait()).count();
      reply.Refuse("密码错误次数过多，请" + std::to_string(seconds) + "秒后再试");
      return;
    }
    const auto id = call.qparam.GetString("id");
    const auto password = call.qparam.GetString("password");
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    if (TSysPublic::QuerySql(*query, kCheck, {id, password}) > 0) {
      ticket.Succeeded();
      reply.Succeed();
    } else {
      // The clock is read again here, after the query, so the time the database took is not
      // counted as waiting.
      ticket.Failed(TSessionTable::Clock::now());
      reply.Refuse("用户名或密码错误");
    }
  });
}

}  // namespace torvik
