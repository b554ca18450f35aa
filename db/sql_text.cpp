#include "db/sql_text.h"

#include <stdexcept>

#include "core/text.h"

namespace torvik::db {

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Copies a quoted run starting at sql[i] (the opening quote) up to and including its closing quote;
// a doubled quote inside stands for one. Returns the index after it.
std::size_t CopyQuoted(std::string_view sql, std::size_t i, char close, std::string& out) {
  out += sql[i++];
  while (i < sql.size()) {
    out += sql[i];
    if (sql[i] == close) {
      if (i + 1 < sql.size() && sql[i + 1] == close) {
        out += sql[++i];
      } else {
        return i + 1;
      }
    }
    ++i;
  }
  return i;
}

}  // namespace

PreparedSql PrepareSql(std::string_view sql, bool bracketsToQuotes) {
  PreparedSql out;
  out.text.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      i = CopyQuoted(sql, i, '\'', out.text);
    } else if (c == '"') {
      i = CopyQuoted(sql, i, '"', out.text);
    } else if (c == '[') {
      const auto end = sql.find(']', i);
      const auto name =
          sql.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      if (bracketsToQuotes)
        out.text += "\"" + ToLowerAscii(name) + "\"";
      else
        out.text.append(sql.substr(i, name.size() + 2));
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const auto end = sql.find('\n', i);
      const auto stop = end == std::string_view::npos ? sql.size() : end;
      out.text.append(sql.substr(i, stop - i));
      i = stop;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const auto end = sql.find("*/", i + 2);
      const auto stop = end == std::string_view::npos ? sql.size() : end + 2;
      out.text.append(sql.substr(i, stop - i));
      i = stop;
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      out.text += "::";
      i += 2;
    } else if (c == ':' && i + 1 < sql.size() && IsNameChar(sql[i + 1])) {
      std::size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      out.names.push_back(ToLowerAscii(sql.substr(i + 1, end - i - 1)));
      out.text += '?';
      i = end;
    } else {
      out.text += c;
      ++i;
    }
  }
  return out;
}

std::vector<SqlValue> BindByName(const PreparedSql& prepared, const SqlParams& params) {
  std::vector<SqlValue> values;
  values.reserve(prepared.names.size());
  for (const auto& name : prepared.names) {
    const SqlValue* found = nullptr;
    for (const auto& [n, v] : params) {
      std::string_view key = n;
      if (key.starts_with(':')) key.remove_prefix(1);
      if (EqualsIgnoreCase(key, name)) {
        found = &v;
        break;
      }
    }
    if (!found) throw std::invalid_argument("Parameter '" + name + "' has no value");
    values.push_back(*found);
  }
  return values;
}

}  // namespace torvik::db
