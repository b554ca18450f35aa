/*
 * Cuts T-SQL text into tokens and groups them into statements with paired parentheses. Lex covers
 * the input without gaps, so joining its tokens gives back the text; SplitStatements then drops
 * spacing and comments and records where each parenthesis has its partner. Tokens are views into
 * the source text, which must outlive them and the statements built from them. Text that can't be
 * lexed or balanced is refused with SqlRefused and a short excerpt.
 */
#include "db/tsql_lexer.h"

#include "core/text.h"
#include "db/tsql.h"

namespace torvik::db::tsql {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Names may hold Chinese (or any non-ASCII) characters, as SQL Server's identifiers may.
bool IsNameChar(char c) {
  // The cast matters where char is signed: a byte of a UTF-8 character would be negative there and
  // fail the comparison.
  return IsAsciiLetter(c) || IsDigit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

[[noreturn]] void RefuseText(std::string_view what, std::string_view sql, std::size_t at) {
  const auto excerpt = sql.substr(at, 40);
  throw SqlRefused(std::string(what) + " at \"" + std::string(excerpt) + "\"");
}

// The index after a run closed by `close`, where a doubled `close` stands for one; npos when the run
// does not end.
std::size_t SkipQuoted(std::string_view sql, std::size_t i, char close) {
  // Starts on the opening quote, which the first increment steps over. In 'it''s' the doubled
  // quote is skipped as a pair and the last one ends the run.
  for (++i; i < sql.size(); ++i) {
    if (sql[i] != close) continue;
    if (i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

// Returns i unchanged when no name character stands there, which Lex uses to detect a missing name
// after "@" or "#".
std::size_t SkipName(std::string_view sql, std::size_t i) {
  while (i < sql.size() && IsNameChar(sql[i])) ++i;
  return i;
}

// Symbols of two characters, longest match first.
constexpr std::string_view kTwoCharSymbols[] = {"<>", "<=", ">=", "!=", "!<", "!>"};

}  // namespace

// Strips the N prefix, then the delimiters, then halves doubled closers: N'it''s' gives it's, and
// [a]]b] gives a]b. Words and other undelimited tokens shouldn't be passed, as their first and
// last characters would be cut off.
std::string Unquote(const Token& token) {
  std::string_view body = token.text;
  if (token.kind == Tok::String && token.national) body.remove_prefix(1);
  if (body.size() < 2) return std::string(body);
  const char close = token.kind == Tok::Bracketed ? ']' : '\'';
  body = body.substr(1, body.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    if (body[i] == close && i + 1 < body.size() && body[i + 1] == close) ++i;
  }
  return out;
}

// Removes the whole run of leading sigils, so ":x" gives x and "##t" gives t. The result is still
// a view into the source text.
std::string_view SigilName(const Token& token) {
  std::string_view name = token.text;
  while (!name.empty() && (name.front() == ':' || name.front() == '@' || name.front() == '#'))
    name.remove_prefix(1);
  return name;
}

bool IsWord(const Token& token, std::string_view keyword) {
  return token.kind == Tok::Word && EqualsIgnoreCase(token.text, keyword);
}

bool IsSymbol(const Token& token, std::string_view symbol) {
  return token.kind == Tok::Symbol && token.text == symbol;
}

std::vector<Token> Lex(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  // Each token runs from i to end, and i moves on with it. Every branch must add a non-empty token
  // or throw, or the loop would not advance.
  auto add = [&](Tok kind, std::size_t end, bool national = false) {
    tokens.push_back({kind, sql.substr(i, end - i), national});
    i = end;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      std::size_t end = i;
      while (end < sql.size() &&
             (sql[end] == ' ' || sql[end] == '\t' || sql[end] == '\r' || sql[end] == '\n'))
        ++end;
      add(Tok::Space, end);
    } else if (c == '-' && next == '-') {
      // The newline stays outside the comment and starts the next Space token.
      const auto end = sql.find('\n', i);
      add(Tok::Space, end == std::string_view::npos ? sql.size() : end);
    } else if (c == '/' && next == '*') {
      // Block comments nest in T-SQL.
      std::size_t end = i + 2;
      int depth = 1;
      while (end < sql.size() && depth > 0) {
        if (sql.compare(end, 2, "/*") == 0) {
          ++depth;
          end += 2;
        } else if (sql.compare(end, 2, "*/") == 0) {
          --depth;
          end += 2;
        } else {
          ++end;
        }
      }
      if (depth > 0) RefuseText("unterminated comment", sql, i);
      add(Tok::Space, end);
    } else if (c == '\'') {
      const auto end = SkipQuoted(sql, i, '\'');
      if (end == std::string_view::npos) RefuseText("unterminated string", sql, i);
      add(Tok::String, end);
    } else if ((c == 'N' || c == 'n') && next == '\'') {
      // The prefixed forms are tested before plain words, because N is itself a name character and
      // would otherwise become a separate Word. The scan starts at the quote, one past the prefix.
      const auto end = SkipQuoted(sql, i + 1, '\'');
      if (end == std::string_view::npos) RefuseText("unterminated string", sql, i);
      add(Tok::String, end, true);
    } else if ((c == 'E' || c == 'e') && next == '\'') {
      RefuseText("PostgreSQL escape string E'...' (T-SQL has none)", sql, i);
    } else if (c == '[') {
      const auto end = SkipQuoted(sql, i, ']');
      if (end == std::string_view::npos) RefuseText("unterminated [name]", sql, i);
      add(Tok::Bracketed, end);
    } else if (c == '"') {
      RefuseText("double-quoted name (write [name])", sql, i);
    } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
      // For .5 this loop takes nothing and the point is picked up below; 1. is accepted too.
      std::size_t end = i;
      while (end < sql.size() && IsDigit(sql[end])) ++end;
      if (end < sql.size() && sql[end] == '.') {
        ++end;
        while (end < sql.size() && IsDigit(sql[end])) ++end;
      }
      if (end < sql.size() && (sql[end] == 'e' || sql[end] == 'E')) {
        // The exponent is taken only if a digit follows, so 1e-3 is one number. In 1e the e is
        // left over and the check below refuses it, as it does 0x1F.
        std::size_t exp = end + 1;
        if (exp < sql.size() && (sql[exp] == '+' || sql[exp] == '-')) ++exp;
        if (exp < sql.size() && IsDigit(sql[exp])) {
          end = exp;
          while (end < sql.size() && IsDigit(sql[end])) ++end;
        }
      }
      if (end < sql.size() && IsNameChar(sql[end]))
        RefuseText("malformed number (binary literals are not known)", sql, i);
      add(Tok::Number, end);
    } else if (IsNameChar(c)) {
      // Digits were handled above, so a Word never starts with one, though a placeholder such as
      // :1 may.
      add(Tok::Word, SkipName(sql, i));
    } else if (c == ':' && next == ':') {
      RefuseText("PostgreSQL cast \"::\" (write CAST(x AS type))", sql, i);
    } else if (c == ':' && IsNameChar(next)) {
      add(Tok::Placeholder, SkipName(sql, i + 1));
    } else if (c == '@') {
      // Allows for the doubled sigil, as in @@ROWCOUNT; the token keeps its sigils.
      const std::size_t start = next == '@' ? i + 2 : i + 1;
      const auto end = SkipName(sql, start);
      if (end == start) RefuseText("\"@\" without a name", sql, i);
      add(Tok::Variable, end);
    } else if (c == '#') {
      const std::size_t start = next == '#' ? i + 2 : i + 1;
      const auto end = SkipName(sql, start);
      if (end == start) RefuseText("\"#\" without a name", sql, i);
      add(Tok::TempName, end);
    } else if (c == '|' && next == '|') {
      RefuseText("PostgreSQL concatenation \"||\" (T-SQL writes +)", sql, i);
    } else if (c == '$') {
      RefuseText("\"$\" (PostgreSQL placeholders and dollar quoting are not T-SQL)", sql, i);
    } else if (c == '?') {
      RefuseText("positional placeholder \"?\" (write a named :placeholder)", sql, i);
    } else {
      std::size_t end = i + 1;
      // At the last character compare sees one character, so no pair matches and the symbol stays
      // single.
      for (const auto two : kTwoCharSymbols)
        if (sql.compare(i, 2, two) == 0) end = i + 2;
      add(Tok::Symbol, end);
    }
  }
  return tokens;
}

namespace {

// Whether the ";" at tokens[k] numbers a procedure ("EXEC P_Name;1 ...") rather than ending the
// statement: it follows the procedure name of an EXEC, and a whole number follows it.
bool NumbersProcedure(const Statement& current, const std::vector<Token>& tokens, std::size_t k) {
  std::size_t next = k + 1;
  while (next < tokens.size() && tokens[next].kind == Tok::Space) ++next;
  if (next >= tokens.size() || tokens[next].kind != Tok::Number) return false;
  const auto& t = current.tokens;
  // Back over the name (dotted parts allowed) to the keyword before it.
  std::size_t i = t.size();
  if (i == 0 || (t[i - 1].kind != Tok::Word && t[i - 1].kind != Tok::Bracketed)) return false;
  --i;
  // For EXEC dbo.P_Name;1 the index starts at P_Name (3), steps over the dot and dbo to 1, and
  // finds EXEC at 0. In SELECT a;1 the word before the name is SELECT, so the semicolon ends the
  // statement.
  while (i >= 2 && IsSymbol(t[i - 1], ".") && (t[i - 2].kind == Tok::Word || t[i - 2].kind == Tok::Bracketed))
    i -= 2;
  return i >= 1 && (IsWord(t[i - 1], "EXEC") || IsWord(t[i - 1], "EXECUTE"));
}

}  // namespace

// Match indices count within the statement, not within the input list: f(a) gives -1, 3, -1, 1.
// Later steps can therefore jump across a parenthesised part directly.
std::vector<Statement> SplitStatements(const std::vector<Token>& tokens) {
  std::vector<Statement> statements;
  Statement current;
  std::vector<std::size_t> open;
  auto finish = [&] {
    // A semicolon doesn't split while a parenthesis is open, so an unclosed one is reported by the
    // last finish, with the excerpt starting at the innermost.
    if (!open.empty()) throw SqlRefused("unbalanced \"(\" in \"" + Excerpt(current, open.back()) + "\"");
    // Empty statements, as from ";;" or a trailing semicolon, are dropped.
    if (!current.tokens.empty()) statements.push_back(std::move(current));
    current = Statement();
  };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const auto& t = tokens[k];
    if (t.kind == Tok::Space) continue;
    // A semicolon that numbers a procedure falls through and is kept as an ordinary token.
    if (IsSymbol(t, ";") && open.empty() && !NumbersProcedure(current, tokens, k)) {
      finish();
      continue;
    }
    const auto index = current.tokens.size();
    current.tokens.push_back(t);
    current.match.push_back(-1);
    if (IsSymbol(t, "(")) {
      open.push_back(index);
    } else if (IsSymbol(t, ")")) {
      if (open.empty()) throw SqlRefused("unbalanced \")\" in \"" + Excerpt(current, 0) + "\"");
      current.match[index] = static_cast<std::ptrdiff_t>(open.back());
      current.match[open.back()] = static_cast<std::ptrdiff_t>(index);
      open.pop_back();
    }
  }
  // The last statement needs no semicolon, so it is closed here.
  finish();
  return statements;
}

void Refuse(const std::string& what, const Statement& statement, std::size_t at) {
  throw SqlRefused(what + " at \"" + Excerpt(statement, at) + "\"");
}

// Joins at most eight tokens with single spaces, so f(a) reads as "f ( a )" and the original
// spacing is lost. A start past the end gives an empty text.
std::string Excerpt(const Statement& statement, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < statement.tokens.size() && i < from + 8; ++i) {
    if (!out.empty()) out += ' ';
    out.append(statement.tokens[i].text);
  }
  return out;
}

}  // namespace torvik::db::tsql
