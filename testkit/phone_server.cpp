#include "testkit/phone_server.h"

#include <cstdlib>
#include <stdexcept>

#include "standin/cloud/cloud_standin.h"
#include "testkit/log_scan.h"

namespace torvik::testkit {

double Num(const Json& value) {
  // The text "12.50" gives 12.5; a text that does not start with a number throws.
  return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

namespace {

constexpr const char* kAccount = "80001";
constexpr const char* kPassword = "demo-PW-123";
constexpr int kTenant = 80001;
constexpr int kTenantApp = 3001;
constexpr int kPhoneOperator = 2048;
constexpr const char* kPhoneToken = "PHONE-SERVER-TOKEN";

Json CloudConfig(const Standin& db, const std::string& version) {
  const Json settings = {{"version", version},         {"dblist", ""},
                         {"dburl", db.DBUrl()},        {"dbusername", db.user},
                         {"dbpwd", db.password},       {"directport", 0},
                         {"directurl", "127.0.0.1"},   {"mode", 1},
                         {"transferurl", "127.0.0.1"}, {"transferport", 1},
                         {"directautoopen", true},     {"transferautoopen", false}};
  const Json phone = {{"account", kAccount},         {"tenant_id", kTenant},
                      {"tenant_app_id", kTenantApp}, {"tenant_operator_id", kPhoneOperator},
                      {"ctoken", kPhoneToken},       {"deviceid", "dev"}};
  return {{"api_port", 0},
          {"relay_port", 0},
          {"newest", {{"ver", "1.0.1"}, {"url", "http://127.0.0.1/dl"}}},
          {"accounts",
           {{{"name", kAccount},
             {"password", kPassword},
             {"server_id", 101},
             {"tenant_app_id", kTenantApp},
             {"tenant_no", "80001"},
             {"tenant_name", "演示商贸"},
             {"app_no", "A-1"},
             {"settings", settings}}}},
          {"phones", Json::array({phone})}};
}

// The token is read from the server object on each call, so this is of use only after ServerLogin.
// The tenant, operator, phone token and device id must match the phone entry in CloudConfig.
Fields PhoneFields(TSysPublic& sys, std::string_view method) {
  return {{"method", std::string(method)},
          {"stoken", sys.Token()},
          {"tenantid", std::to_string(kTenant)},
          {"tenantappid", std::to_string(kTenantApp)},
          {"tenantoperatorid", std::to_string(kPhoneOperator)},
          {"ctoken", kPhoneToken},
          {"deviceid", "dev"}};
}

}  // namespace

PhoneServer::PhoneServer(std::string version,
                         const std::vector<std::pair<std::string, std::string>>& settings) {
  const auto db = Standin::FromEnvironment();
  cloudstandin::StandinOptions options;
  options.logSink = [](const std::string&) {};
  cloud_ = std::make_unique<cloudstandin::CloudStandin>(cloudstandin::ParseConfig(CloudConfig(db, version)),
                                                        options);
  cloud_->Start();

  ::setenv("TORVIK_MACHINE_FOLDER", dir_.Path().c_str(), 1);
  TSysPublicOptions sysOptions;
  sysOptions.dataPath = dir_.Path();
  sysOptions.settings.Set("CloudUrl", "http://127.0.0.1:" + std::to_string(cloud_->apiPort()));
  sysOptions.settings.Set("ListenAddress", "127.0.0.1");
  sysOptions.settings.Set("DBDriver", "PostgreSQL Unicode");
  sysOptions.settings.Set("DBDialect", "postgresql");
  sysOptions.settings.Set("SecretKeyFile", (dir_ / "secret.key").string());
  // Applied last, so a test can give one of the names above another value.
  for (const auto& [name, value] : settings) sysOptions.settings.Set(name, value);
  sys_ = std::make_unique<TSysPublic>(std::move(sysOptions));
  // Attached before the login, so that the login's log lines can be captured too.
  log_ = std::make_unique<CapturedLog>(sys_->Log());

  NameSecret(kPassword);
  NameSecret(kPhoneToken);
  sys_->ServerLogin(kAccount, kPassword);
  if (sys_->ServerID() < 1) throw std::runtime_error("the server did not log in to the stand-in cloud");
  // The token and the database password are known only once the cloud has answered, so they are
  // named here and not with the two above.
  NameSecret(sys_->Token());
  NameSecret(sys_->DBPwd());
  // The cloud's settings ask for the direct service to open by itself, so it is expected to be
  // open after this call.
  sys_->ApplyCloudLogin();
  if (!sys_->DirectServiceOpen()) throw std::runtime_error("the direct service did not open");

  HttpRequest login;
  login.body = FormEncode(PhoneFields(*sys_, "clientLogin"));
  const auto reply = Json::parse(Send(Port(), login).body);
  // A reply without an error_code counts as a failure, because the default is -1.
  if (reply.value("error_code", -1) != 0) throw std::runtime_error("phone login failed: " + reply.dump());
}

PhoneServer::~PhoneServer() {
  // Runs while the members are all alive. They then go in reverse order of declaration: the
  // captured log, the server, the cloud, and last the folder the server keeps its data in.
  sys_->ChangeDirectService(false);
  ::unsetenv("TORVIK_MACHINE_FOLDER");
}

int PhoneServer::Port() const {
  return sys_->DirectServiceBoundPort();
}

std::string PhoneServer::RequestBody(std::string_view method, std::string_view data,
                                     const PhoneCaller& caller) {
  // The phone's identity comes first, then who asks and on which database. `data` goes in as text,
  // and FormEncode escapes it with the rest.
  auto fields = PhoneFields(*sys_, method);
  fields.emplace_back("database", caller.database);
  fields.emplace_back("operatorid", caller.operatorid);
  fields.emplace_back("companyid", caller.companyid);
  fields.emplace_back("data", std::string(data));
  return FormEncode(fields);
}

HttpResult PhoneServer::Post(std::string_view method, std::string_view data, const PhoneCaller& caller) {
  HttpRequest request;
  request.body = RequestBody(method, data, caller);
  return Send(Port(), request);
}

Json PhoneServer::Call(std::string_view method, const Json& data, const PhoneCaller& caller) {
  const auto reply = Post(method, data.dump(), caller);
  try {
    return Json::parse(reply.body);
  } catch (const std::exception&) {
    // A request with no response at all also ends here: its empty body does not parse, and the
    // message says HTTP 0.
    throw std::runtime_error("not a JSON reply (HTTP " + std::to_string(reply.status) + "): " + reply.body);
  }
}

HttpResult PhoneServer::Get(const std::string& target) {
  HttpRequest request;
  request.verb = "GET";
  request.target = target;
  return Send(Port(), request);
}

}  // namespace torvik::testkit
