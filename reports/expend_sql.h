#pragma once
// The report filter a phone may send ("expendsql"): SQL text that the report procedures of the
// account database append to their own statements. Under the "filter" policy only a small grammar
// of comparisons with literals is let through; everything else is refused before any call.

#include <optional>
#include <string>
#include <string_view>

#include "core/local_settings.h"
#include "core/log.h"

namespace torvik {

// Whether `text` is a filter the reports accept, and why not when it is not. Accepted: the empty text
// (blanks only), or conditions joined by AND and OR, grouped with parentheses, each a column
// (`Name` or `Alias.Name`, ASCII letters, digits and "_") compared with a literal (=, <>, !=, <, <=,
// >, >=), `[NOT] IN` a list of literals, `[NOT] LIKE` a text literal, `[NOT] BETWEEN` a literal AND a
// literal, or `IS [NOT] NULL`. A literal is a number or a text in single quotes ('' inside one is a
// quote; N'...' too), where any character may appear. Outside texts only ASCII letters, digits,
// blanks, the operators, parentheses, commas and points may appear, so ";", comments, sub-selects,
// EXEC, a quote that does not close and look-alike characters are all refused. At most
// kMaxExpendSqlLength bytes and kMaxExpendSqlDepth nested parentheses and NOTs. Answers nothing when
// accepted, else a short reason that does not repeat the text (callers log it).
inline constexpr std::size_t kMaxExpendSqlLength = 4000;
inline constexpr int kMaxExpendSqlDepth = 16;
std::optional<std::string> RefuseExpendSql(std::string_view text);

// How reports treat "expendsql": the local setting ExpendSqlPolicy, "filter" (the default: only what
// RefuseExpendSql accepts) or "pass" (every text goes to the procedures as sent, for installations
// whose phones need more than the grammar). Any other value counts as "filter".
enum class ExpendSqlPolicy { Filter, Pass };
ExpendSqlPolicy ExpendSqlPolicyOf(const LocalSettings& settings);

// Whether a report may hand `text` on under `policy`; when not, logs the reason (never the text)
// with `logType` and answers the message for the phone.
std::optional<std::string> RefuseExpendSqlUnder(ExpendSqlPolicy policy, TLog& log, std::string_view logType,
                                                std::string_view text);

}  // namespace torvik
