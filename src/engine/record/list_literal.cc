/*
 * Converts between a vector of strings and a one-line bracketed list of quoted texts. Formatting
 * is a plain loop over the items, while parsing goes through a reader that holds the text by
 * reference and one position that moves forward. The reader alternates between a quoted item and
 * the separator after it, and turns numeric escapes into code points or bytes on the way. A syntax
 * error at any point gives up the whole list, so no partial result leaves the parser.
 */
#include "engine/record/list_literal.h"

#include <cstdint>

namespace velmor {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a code point as UTF-8; false for one that has no encoding.
bool append_utf8(std::string& out, std::uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return true;
}

// Keeps a reference to the text, which must outlive the reader. The position is not reset, so one
// reader serves one call of list().
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  std::optional<std::vector<std::string>> list() {
    std::vector<std::string> items;
    skip_blanks();
    if (!take('[')) return std::nullopt;
    skip_blanks();
    // Testing for the bracket before each item admits both "[]" and a trailing comma: after
    // "['a'," the next pass takes the bracket and ends. "[,]" fails, because quoted() finds no
    // quote.
    while (!take(']')) {
      auto item = quoted();
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skip_blanks();
      if (take(',')) {
        skip_blanks();
      } else if (peek() != ']') {
        return std::nullopt;
      }
    }
    skip_blanks();
    if (pos_ != s_.size()) return std::nullopt;
    return items;
  }

 private:
  // The '\0' given at the end of the text is neither a quote, a bracket nor a hexadecimal digit,
  // so callers fail there without a bounds check of their own.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void skip_blanks() {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }

  // Reads `digits` hexadecimal digits; none when they are not there.
  std::optional<std::uint32_t> hex(int digits) {
    // The longest escape has eight digits, which exactly fill 32 bits, so the value cannot
    // overflow.
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
      const int d = hex_value(peek());
      if (d < 0) return std::nullopt;
      v = v * 16 + std::uint32_t(d);
      ++pos_;
    }
    return v;
  }

  std::optional<std::string> quoted() {
    const bool unicode = take('u') || take('U');
    const char quote = peek();
    if (quote != '\'' && quote != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) return std::nullopt;
      const char c = s_[pos_++];
      if (c == quote) return out;
      if (c == '\n' || c == '\r') return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return std::nullopt;
      const char e = s_[pos_++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          auto v = hex(2);
          if (!v) return std::nullopt;
          // In a u-item \xE9 becomes the two bytes C3 A9, otherwise the single byte E9. The result
          // needs no check, because two digits give at most 0xFF, which can be encoded.
          if (unicode) append_utf8(out, *v);
          else out += char(*v);
          break;
        }
        case 'u':
        case 'U': {
          auto v = hex(e == 'u' ? 4 : 8);
          if (!v || !append_utf8(out, *v)) return std::nullopt;
          break;
        }
        default:
          out += '\\';
          out += e;
      }
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
};

}  // namespace

std::string format_list_literal(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '\'';
    for (char c : items[i]) {
      // A line break would end the record's line, so it is written as an escape.
      if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else {
        // The backslash must be escaped too: an item holding a backslash followed by "n" would
        // otherwise be read back as a line break.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
      }
    }
    out += '\'';
  }
  out += ']';
  return out;
}

std::optional<std::vector<std::string>> parse_list_literal(const std::string& text) {
  return Reader(text).list();
}

std::vector<std::string> read_list_literal(const std::string& text) {
  auto items = parse_list_literal(text);
  return items ? std::move(*items) : std::vector<std::string>{};
}

}  // namespace velmor
