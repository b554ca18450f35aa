/*
 * Pins down how form fields from the query string and the body merge, and how the direct
 * parameters come out of them. The tests run FormFields::Decode on literal targets and bodies,
 * without a server, and look at the result through FieldOr or hand it to ReadDirectParams.
 * Together they separate three states of a field that callers depend on: absent, present but
 * empty, and present with a value.
 */
#include "direct/request_params.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

const char* kForm = "application/x-www-form-urlencoded";

// The marker keeps an absent field apart from one that is present and empty: "flag" gives
// "<absent>" in a query and "" in a body.
std::string FieldOr(const FormFields& f, const char* name, const char* absent = "<absent>") {
  const auto* v = f.Find(name);
  return v ? *v : absent;
}

TEST(FormFields, BodyThenQueryWithTheQueryWinning) {
  struct Case {
    const char* what;
    const char* target;
    const char* body;
    const char* field;
    const char* expected;
  } cases[] = {
      {"body only", "/", "method=getBasicList", "method", "getBasicList"},
      {"query wins", "/?method=q", "method=b", "method", "q"},
      {"empty query value skipped", "/?operatorid=", "operatorid=7", "operatorid", "7"},
      {"empty body value kept", "/", "operatorid=", "operatorid", ""},
      {"names ignore case", "/?Method=x", "", "METHOD", "x"},
      {"first of duplicates counts", "/?a=1&a=2", "", "a", "1"},
      {"percent and plus", "/", "name=%E4%B8%AD+%E6%96%87", "name", "中 文"},
      {"bad percent kept as sent", "/", "name=100%&x=%zz%E4%B8%AD", "name", "100%"},
      {"bad percent elsewhere", "/", "name=100%&x=%zz%E4%B8%AD", "x", "%zz中"},
      {"raw utf-8 in the query", "/?name=中文", "", "name", "中文"},
      {"field without equals", "/?flag&b=1", "", "flag", "<absent>"},
      {"equals inside the value", "/?data={\"a\":\"b=c\"}", "", "data", "{\"a\":\"b=c\"}"},
  };
  for (const auto& c : cases) {
    const auto fields = FormFields::Decode(c.target, kForm, c.body);
    EXPECT_EQ(FieldOr(fields, c.field), c.expected) << c.what;
  }
}

TEST(FormFields, FieldWithoutValueIsPresentAndEmptyInTheBody) {
  const auto f = FormFields::Decode("/", kForm, "flag&b=1");
  EXPECT_EQ(FieldOr(f, "flag"), "");
}

TEST(FormFields, BodyReadAsFormOnlyForFormOrUntypedBodies) {
  EXPECT_EQ(FieldOr(FormFields::Decode("/", "", "a=1"), "a"), "1");
  // The type is matched in any case, and the charset parameter after the semicolon does not stop
  // the match.
  EXPECT_EQ(FieldOr(FormFields::Decode("/", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=1"), "a"),
            "1");
  EXPECT_EQ(FieldOr(FormFields::Decode("/", "application/json", "a=1"), "a"), "<absent>");
}

TEST(ReadDirectParams, DefaultsOnlyWhenAbsent) {
  const auto absent = ReadDirectParams(FormFields::Decode("/", kForm, ""));
  EXPECT_EQ(absent.method, "");
  EXPECT_EQ(absent.tenantoperatorid, 0);
  EXPECT_EQ(absent.operatorid, "00000");
  EXPECT_EQ(absent.companyid, "00001");
  EXPECT_EQ(absent.data, "{}");

  // TenantAppID is found although its case differs, and the empty operatorid replaces "00000"
  // because the body does hold the name.
  const auto present = ReadDirectParams(FormFields::Decode(
      "/?tenantid=3", kForm,
      "method=m&TenantAppID=-4&tenantoperatorid=1024&ctoken=c&stoken=s&deviceid=d&database=db&operatorid=&"
      "companyid=00002&data=%7B%7D"));
  EXPECT_EQ(present.method, "m");
  EXPECT_EQ(present.tenantid, 3);
  EXPECT_EQ(present.tenantappid, -4);
  EXPECT_EQ(present.tenantoperatorid, 1024);
  EXPECT_EQ(present.ctoken, "c");
  EXPECT_EQ(present.stoken, "s");
  EXPECT_EQ(present.deviceid, "d");
  EXPECT_EQ(present.database, "db");
  EXPECT_EQ(present.operatorid, "");
  EXPECT_EQ(present.companyid, "00002");
  EXPECT_EQ(present.data, "{}");
}

TEST(ReadDirectParams, IntegerThatIsNotAWholeNumberFails) {
  // The empty value fails too, since the default 0 is for an absent name. 99999999999 is a whole
  // number but does not fit a 32-bit int.
  for (const char* body :
       {"tenantoperatorid=abc", "tenantoperatorid=", "tenantid=1.5", "tenantappid=99999999999"}) {
    EXPECT_THROW(ReadDirectParams(FormFields::Decode("/", kForm, body)), std::invalid_argument) << body;
  }
  // The loop above proves that this body throws; here the text matters, because the router writes
  // it to the log.
  try {
    ReadDirectParams(FormFields::Decode("/", kForm, "tenantoperatorid=abc"));
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

}  // namespace
}  // namespace torvik
