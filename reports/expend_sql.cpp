/*
 * Decides whether a filter text has the shape of a simple condition; it neither changes nor runs
 * the text. RefuseExpendSqlUnder applies the policy and logs a refusal, while RefuseExpendSql
 * checks the length, accepts blanks, has Split cut the text into lexemes and lets Reader walk
 * them. Split refuses by character and Reader by the order of lexemes, so a text has to pass both.
 * An empty optional means accepted, a filled one carries the reason.
 */
#include "reports/expend_sql.h"

#include <array>
#include <vector>

#include "core/text.h"

namespace torvik {

namespace {

enum class Token { Word, Number, Text, Compare, Open, Close, Comma, End };

// Literals and signs leave `word` empty, because the grammar asks for their kind and not their
// content.
struct Lexeme {
  Token token;
  std::string word;  // lower case, for words
};

constexpr std::array kKeywords = {"and", "or", "not", "in", "like", "between", "is", "null"};

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Splits `text` into lexemes; a refusal when a character may not appear or a text does not close.
std::optional<std::string> Split(std::string_view text, std::vector<Lexeme>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < text.size() && text[i + 1] == '\'')) {
      // Steps over the opening quote, or over both characters of N'. This branch must stay ahead
      // of the one for letters, which would read the N as a column name.
      i += c == '\'' ? 1 : 2;
      for (;;) {
        if (i >= text.size()) return "扩展条件中的文字没有结束";
        if (text[i] == '\'') {
          // A doubled quote is content, so 'it''s' is one text. In 'abc'' the last two quotes pair
          // up, the loop reaches the end and the text counts as not closed.
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({Token::Text, {}});
    } else if (IsLetter(c)) {
      std::size_t end = i;
      // A column, possibly with the alias of its table: Name or Alias.Name.
      while (end < text.size() && (IsLetter(text[end]) || IsDigit(text[end]))) ++end;
      // The point is taken only when a letter or "_" follows. In A.[X] the word ends after A and
      // the point is then refused as a character, as is the second point of a.b.c.
      if (end + 1 < text.size() && text[end] == '.' && IsLetter(text[end + 1])) {
        ++end;
        while (end < text.size() && (IsLetter(text[end]) || IsDigit(text[end]))) ++end;
      }
      out.push_back({Token::Word, ToLowerAscii(text.substr(i, end - i))});
      i = end;
    } else if (IsDigit(c) || (c == '-' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      // A minus gets here only directly before a digit, so the "--" of a comment falls through to
      // the refusal below.
      std::size_t end = i + 1;
      while (end < text.size() && (IsDigit(text[end]) || text[end] == '.')) ++end;
      out.push_back({Token::Number, {}});
      i = end;
    } else if (c == '=' || c == '<' || c == '>' || c == '!') {
      std::size_t end = i + 1;
      if (end < text.size() && (text[end] == '=' || (c == '<' && text[end] == '>'))) ++end;
      if (c == '!' && end == i + 1) return "扩展条件含有不允许的字符";
      out.push_back({Token::Compare, {}});
      i = end;
    } else if (c == '(' || c == ')' || c == ',') {
      out.push_back({c == '(' ? Token::Open : c == ')' ? Token::Close : Token::Comma, {}});
      ++i;
    } else {
      return "扩展条件含有不允许的字符";
    }
  }
  // At reads l_[i_] without a bounds check and relies on this last lexeme: no rule consumes End,
  // so the index cannot pass it.
  out.push_back({Token::End, {}});
  return std::nullopt;
}

// A recursive-descent reader of the grammar; any deviation makes it fail.
class Reader {
 public:
  explicit Reader(const std::vector<Lexeme>& lexemes) : l_(lexemes) {}

  bool Filter() { return Expression(0) && At(Token::End); }
  bool TooDeep() const { return tooDeep_; }

 private:
  bool At(Token t) const { return l_[i_].token == t; }
  bool AtWord(std::string_view word) const { return At(Token::Word) && l_[i_].word == word; }
  // Moves on only when the lexeme matches, so after a failed Take the caller can try another form
  // at the same place.
  bool Take(Token t) { return At(t) ? (++i_, true) : false; }
  bool TakeWord(std::string_view word) { return AtWord(word) ? (++i_, true) : false; }
  bool Literal() { return Take(Token::Number) || Take(Token::Text); }
  bool Column() {
    if (!At(Token::Word)) return false;
    for (const auto* keyword : kKeywords)
      if (l_[i_].word == keyword) return false;
    ++i_;
    return true;
  }

  // AND and OR are read alike, without precedence, since the answer is whether the text is
  // accepted and not what it evaluates to.
  bool Expression(int depth) {
    if (!Term(depth)) return false;
    while (TakeWord("and") || TakeWord("or"))
      if (!Term(depth)) return false;
    return true;
  }

  // NOT and parentheses nest; both count toward the depth.
  bool Term(int depth) {
    // Checked before descending, which bounds the recursion. The outermost term has depth 0, so 16
    // nested parentheses or NOTs pass and the 17th fails.
    if (depth > kMaxExpendSqlDepth) {
      tooDeep_ = true;
      return false;
    }
    if (TakeWord("not")) return Term(depth + 1);
    if (Take(Token::Open)) return Expression(depth + 1) && Take(Token::Close);
    return Predicate();
  }

  bool Predicate() {
    if (!Column()) return false;
    if (Take(Token::Compare)) return Literal();
    if (TakeWord("is")) {
      TakeWord("not");
      return TakeWord("null");
    }
    TakeWord("not");
    if (TakeWord("like")) return Take(Token::Text);
    // This AND belongs to BETWEEN and must be consumed here; otherwise Expression would take it as
    // joining another condition.
    if (TakeWord("between")) return Literal() && TakeWord("and") && Literal();
    if (TakeWord("in")) {
      if (!Take(Token::Open) || !Literal()) return false;
      while (Take(Token::Comma))
        if (!Literal()) return false;
      return Take(Token::Close);
    }
    return false;
  }

  const std::vector<Lexeme>& l_;
  std::size_t i_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

std::optional<std::string> RefuseExpendSql(std::string_view text) {
  if (text.size() > kMaxExpendSqlLength) return "扩展条件太长";
  // Blanks must be accepted before the grammar runs, because Reader needs at least one condition.
  if (TrimAscii(text).empty()) return std::nullopt;
  std::vector<Lexeme> lexemes;
  if (auto refusal = Split(text, lexemes)) return refusal;
  Reader reader(lexemes);
  if (reader.Filter()) return std::nullopt;
  if (reader.TooDeep()) return "扩展条件的括号太多";
  return "扩展条件不是简单的筛选条件";
}

ExpendSqlPolicy ExpendSqlPolicyOf(const LocalSettings& settings) {
  return EqualsIgnoreCase(TrimAscii(settings.Get("ExpendSqlPolicy")), "pass") ? ExpendSqlPolicy::Pass
                                                                              : ExpendSqlPolicy::Filter;
}

std::optional<std::string> RefuseExpendSqlUnder(ExpendSqlPolicy policy, TLog& log, std::string_view logType,
                                                std::string_view text) {
  // Under Pass nothing is checked, the length and depth limits included.
  if (policy == ExpendSqlPolicy::Pass) return std::nullopt;
  auto reason = RefuseExpendSql(text);
  // The text itself stays out of the log: it is what a hostile phone wants written somewhere.
  if (reason) log.Log("expendsql refused: " + *reason, logType);
  return reason;
}

}  // namespace torvik
