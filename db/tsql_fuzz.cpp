// libFuzzer target for the T-SQL step: lexing, SQL Server's rules and the stand-in's translation
// must refuse what they do not take with SqlRefused, never crash, loop or read out of bounds.
//
// Input: the statement text, as a handler would pass it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/tsql.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto dialect : {torvik::db::SqlDialect::SqlServer, torvik::db::SqlDialect::PostgreSql}) {
    try {
      const auto prepared = torvik::db::PrepareSql(text, dialect);
      (void)prepared;
    } catch (const torvik::db::SqlRefused&) {
    }
  }
  return 0;
}
