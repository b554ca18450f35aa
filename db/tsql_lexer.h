#pragma once
// Tokens of a T-SQL batch as the statement checks and the stand-in's translation read them. Internal
// to db/.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::db::tsql {

enum class Tok {
  Word,         // name or keyword: letters, digits, "_", and any non-ASCII character
  Bracketed,    // [name], with "]]" standing for "]"
  String,       // '...' or N'...', with "''" standing for "'"
  Number,       // 12, 1.5, .5, 1e3
  Placeholder,  // :name, a value bound by name
  Variable,     // @name or @@name
  TempName,     // #name: a connection-local temporary table
  Symbol,       // ( ) , ; . * = < > <= >= <> != + - / % and the rest
  Space,        // blanks, line breaks and comments
};

struct Token {
  Tok kind;
  std::string_view text;  // as written (a String keeps its N and quotes, a Placeholder its ":")
  bool national = false;  // String: written N'...'
};

// The text of a Bracketed or String token without its delimiters, doubled delimiters undone.
std::string Unquote(const Token& token);
// The name of a Placeholder, Variable or TempName without its sigil.
std::string_view SigilName(const Token& token);

// Whether `token` is the word `keyword` (ASCII case ignored; `keyword` in upper case).
bool IsWord(const Token& token, std::string_view keyword);
bool IsSymbol(const Token& token, std::string_view symbol);

// Splits `sql` into tokens. Throws SqlRefused for text no SQL Server statement can hold (an
// unterminated string, name or comment) and for syntax of PostgreSQL that T-SQL does not have ("::",
// "||", "$1", "$$", '"name"', E'...', "?").
std::vector<Token> Lex(std::string_view sql);

// One statement of a batch: its tokens without spaces and comments, and without the closing ";".
struct Statement {
  std::vector<Token> tokens;
  // Index of the matching parenthesis for every "(" and ")" of `tokens`, -1 for other tokens.
  std::vector<std::ptrdiff_t> match;
};

// The statements of a batch, split at ";" outside parentheses; empty statements are dropped. Throws
// SqlRefused for unbalanced parentheses.
std::vector<Statement> SplitStatements(const std::vector<Token>& tokens);

// The first few tokens from `from`, for messages.
std::string Excerpt(const Statement& statement, std::size_t from);

// Throws SqlRefused: `what`, and the tokens from `at`.
[[noreturn]] void Refuse(const std::string& what, const Statement& statement, std::size_t at);

}  // namespace torvik::db::tsql
