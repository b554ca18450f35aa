#pragma once
// Phone login and what surrounds it: the database list, the users of a database and their password
// check. Handlers of the direct service (see direct/method_table.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "direct/direct_call.h"

namespace torvik {

// clientLogin: asks the cloud whether it vouches for the phone, records the phone's session and,
// when "data" names a database, answers its login parameters.
std::string DirectServerLogin(DirectCall& call);
// getDBList: the account databases the phone may choose, in catalogue order.
std::string DirectGetDBList(DirectCall& call);
// getUserList: the users of the request's database.
std::string DirectGetUserList(DirectCall& call);
// checkUser: whether "id" and "password" name a user of the request's database.
std::string DirectCheckUser(DirectCall& call);

// The account databases getDBList shows a phone: those of the pool's last catalogue read that the
// cloud's list names (all of them when the cloud names none), in catalogue order.
std::vector<std::string> PhoneDatabases(TSysPublic& sys);
// Whether a phone may work on `database`: one PhoneDatabases would show it (case ignored). "master"
// never is.
bool PhoneMayUseDatabase(TSysPublic& sys, std::string_view database);

// Fills the login parameters of `pvDatabase` for the operator: clientversion, limit, useroption,
// systemoption.
void getLoginParam(TSysPublic& sys, Json& pvData, const std::string& pvDatabase,
                   const std::string& pvOperatorID);

}  // namespace torvik
