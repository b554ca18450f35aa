#include "testkit/standin.h"

#include <cstdlib>

#include "core/text.h"

namespace torvik::testkit {

Standin Standin::FromEnvironment() {
  Standin s;
  if (const char* port = std::getenv("TORVIK_STANDIN_PORT"))
    if (const auto p = ParseInt32(port)) s.port = *p;
  return s;
}

db::DbConfig Standin::Config() {
  db::DbConfig c;
  c.driver = "PostgreSQL Unicode";
  c.dialect = db::SqlDialect(db::DialectKind::PostgreSql);
  c.loginTimeoutSeconds = 5;
  return c;
}

}  // namespace torvik::testkit
