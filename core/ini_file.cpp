/*
 * Reads and writes single INI values by going through the whole file line by line on each call;
 * nothing is cached between calls. Reading and writing share the same helpers for splitting lines,
 * so both agree on what counts as a section, a comment or a key.
 */
#include "core/ini_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/text.h"

namespace torvik {

namespace {

// Gives the lines without their breaks, whether they ended in LF or CRLF. A missing file gives no
// lines.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  // With the byte order mark left on, a section header on the first line would not start with '['
  // and would be missed.
  if (!lines.empty() && lines.front().starts_with("\xEF\xBB\xBF")) lines.front().erase(0, 3);
  return lines;
}

// "[Name]" -> "Name"; anything else -> nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimAscii(line);
  // The length check keeps a lone "[" or "]" from making size() - 2 wrap around.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return TrimAscii(line.substr(1, line.size() - 2));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> SplitKeyValue(std::string_view line) {
  const auto trimmed = TrimAscii(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return std::nullopt;
  // Only the first '=' separates, so "Password=abc==" has the value "abc==".
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyValue{TrimAscii(line.substr(0, eq)), TrimAscii(line.substr(eq + 1))};
}

}  // namespace

// The first match wins, and a key present with nothing after '=' gives an empty text, not the
// fallback.
std::string ReadIniValue(const std::filesystem::path& path, std::string_view section, std::string_view key,
                         std::string_view fallback) {
  bool inSection = false;
  for (const auto& line : ReadLines(path)) {
    if (const auto name = SectionName(line)) {
      inSection = EqualsIgnoreCase(*name, section);
    } else if (inSection) {
      if (const auto kv = SplitKeyValue(line); kv && EqualsIgnoreCase(kv->key, key))
        return std::string(kv->value);
    }
  }
  return std::string(fallback);
}

void WriteIniValue(const std::filesystem::path& path, std::string_view section, std::string_view key,
                   std::string_view value) {
  auto lines = ReadLines(path);
  const std::string entry = std::string(key) + "=" + std::string(value);

  // Find the section, then the key inside it; remember where the section's last key line is so that a
  // new key goes right after it rather than after trailing blank lines.
  std::optional<size_t> sectionLine, insertAt;
  bool written = false;
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    if (const auto name = SectionName(lines[i])) {
      if (sectionLine) break;
      // Starting at the header line lets a section without keys take the new entry directly below
      // it.
      if (EqualsIgnoreCase(*name, section)) sectionLine = insertAt = i;
    } else if (sectionLine) {
      if (const auto kv = SplitKeyValue(lines[i])) {
        if (EqualsIgnoreCase(kv->key, key)) {
          // Keeps the key as the file spells it, whatever case the caller used.
          lines[i] = std::string(kv->key) + "=" + std::string(value);
          written = true;
        }
        insertAt = i;
      }
    }
  }
  if (!written) {
    if (insertAt) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt + 1), entry);
    } else {
      if (!lines.empty() && !TrimAscii(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }

  std::ostringstream text;
  for (const auto& line : lines) text << line << "\r\n";
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Brings a failed write to light before the rename can replace the old file.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace torvik
