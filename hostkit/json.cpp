// SPDX-License-Identifier: MIT
#include "hostkit/json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace hostkit {

namespace {

// Reads JSON text into a tree of JsonValue and writes text back as a quoted literal. parseJson
// runs a recursive descent parser over the source: parseValue looks at the first character and
// hands over to the reader for that kind, and arrays and objects call it again one level deeper.
// The readers share one position, which moves forward through the text, and one error slot. A
// false result is passed straight up to parse, which adds the byte position to the reason.
constexpr int kDeepest = 64;

class Parser {
public:
  explicit Parser(std::string_view source) : s_(source) {}

  bool parse(JsonValue &value, std::string &error) {
    // The comma runs skipSpace after the value, so trailing white space is accepted while other
    // text is not: "1 x" fails with "unexpected text at byte 2".
    if (!parseValue(value, 0) || (skipSpace(), at_ != s_.size())) {
      if (error_.empty()) error_ = "unexpected text";
      error = error_ + " at byte " + std::to_string(at_);
      return false;
    }
    return true;
  }

private:
  void skipSpace() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  bool fail(const char *why) {
    // The first reason is kept: when hex4 has already reported a bad escape, the "lone surrogate"
    // of its caller does not replace it.
    if (error_.empty()) error_ = why;
    return false;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the source, so a cut-off word such as "tru" compares unequal
    // instead of reading past it.
    if (s_.substr(at_, word.size()) != word) return fail("not a JSON value");
    at_ += word.size();
    return true;
  }

  bool parseValue(JsonValue &value, int depth) {
    // Bounds the recursion and so the stack. The outermost value has depth 0: a number inside 64
    // arrays is read, one inside 65 is refused.
    if (depth > kDeepest) return fail("nested too deep");
    skipSpace();
    if (at_ >= s_.size()) return fail("unexpected end");
    const char c = s_[at_];
    if (c == '{') return parseObject(value, depth);
    if (c == '[') return parseArray(value, depth);
    if (c == '"') {
      value.kind = JsonValue::Kind::String;
      return parseString(value.text);
    }
    if (c == 't' || c == 'f') {
      value.kind = JsonValue::Kind::Bool;
      value.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value.kind = JsonValue::Kind::Null;
      return literal("null");
    }
    // Whatever starts no other kind ends up here, and parseNumber rejects it when no digit is
    // found.
    return parseNumber(value);
  }

  bool parseNumber(JsonValue &value) {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    const auto digits = [&] {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ - from;
    };
    const size_t intStart = at_;
    const size_t whole = digits();
    // JSON allows no leading zero: "0" and "-0" pass, "012" has three digits beginning with 0 and
    // fails, and ".5" fails for having none.
    if (whole == 0 || (whole > 1 && s_[intStart] == '0')) return fail("not a JSON value");
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (digits() == 0) return fail("bad number");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (digits() == 0) return fail("bad number");
    }
    // strtod needs a terminated string, which a view does not promise. It also accepts forms JSON
    // lacks, such as hex and "inf", so the grammar is checked before it runs.
    const std::string text(s_.substr(start, at_ - start));
    errno = 0;
    value.kind = JsonValue::Kind::Number;
    value.number = std::strtod(text.c_str(), nullptr);
    // Refuses 1e999 rather than storing an infinity.
    if (errno == ERANGE) return fail("number out of range");
    return true;
  }

  // Spreads the code over one to four bytes, six bits in each trailing one: 0x20AC becomes E2 82
  // AC. Callers pass no surrogates.
  static void appendUtf8(std::string &out, unsigned long code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool hex4(unsigned long &code) {
    // Checked once for all four digits, so the loop cannot run past the end.
    if (at_ + 4 > s_.size()) return fail("bad escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[at_++];
      code <<= 4;
      if (h >= '0' && h <= '9')
        code |= static_cast<unsigned long>(h - '0');
      else if (h >= 'a' && h <= 'f')
        code |= static_cast<unsigned long>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        code |= static_cast<unsigned long>(h - 'A' + 10);
      else
        return fail("bad escape");
    }
    return true;
  }

  bool parseString(std::string &out) {
    ++at_; // the opening quote
    out.clear();
    while (at_ < s_.size()) {
      // Unsigned, because bytes from 0x80 up could otherwise be negative and be refused below as
      // control characters; they are copied unchanged.
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= s_.size()) break;
      const char e = s_[at_++];
      switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned long code = 0;
        if (!hex4(code)) return false;
        // Codes above 0xFFFF come as two escapes, each half carrying ten bits: D83D and DE00 give
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner is an error.
        if (code >= 0xD800 && code < 0xDC00) {
          unsigned long low = 0;
          if (s_.substr(at_, 2) != "\\u") return fail("lone surrogate");
          at_ += 2;
          if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return fail("lone surrogate");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code < 0xE000) {
          return fail("lone surrogate");
        }
        appendUtf8(out, code);
        break;
      }
      default:
        return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }

  bool parseArray(JsonValue &value, int depth) {
    ++at_;
    value.kind = JsonValue::Kind::Array;
    skipSpace();
    // The empty array is settled before the loop, so after a comma a value must follow and "[1,]"
    // fails.
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!parseValue(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
      skipSpace();
      if (at_ >= s_.size()) return fail("unexpected end");
      if (s_[at_] == ']') {
        ++at_;
        return true;
      }
      if (s_[at_++] != ',') return fail("expected , or ]");
    }
  }

  bool parseObject(JsonValue &value, int depth) {
    ++at_;
    value.kind = JsonValue::Kind::Object;
    skipSpace();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skipSpace();
      // Checked for every member, which also refuses a comma before the closing brace, as in
      // {"a":1,}.
      if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a key");
      std::string key;
      if (!parseString(key)) return false;
      skipSpace();
      if (at_ >= s_.size() || s_[at_++] != ':') return fail("expected :");
      JsonValue member;
      if (!parseValue(member, depth + 1)) return false;
      value.members[key] = std::move(member);
      skipSpace();
      if (at_ >= s_.size()) return fail("unexpected end");
      if (s_[at_] == '}') {
        ++at_;
        return true;
      }
      if (s_[at_++] != ',') return fail("expected , or }");
    }
  }

  std::string_view s_;
  size_t at_ = 0;
  std::string error_;
};

} // namespace

const JsonValue *JsonValue::member(const std::string &key) const {
  // Null for other kinds lets callers look up names in a value of unexpected shape without testing
  // it first. The pointer found leads into this object and lasts no longer than the member.
  if (kind != Kind::Object) return nullptr;
  const auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

bool parseJson(std::string_view source, JsonValue &value, std::string &error) {
  // The readers append to items and add to members, so content left from an earlier parse would
  // otherwise mix with the new. After a failure the value may be partly filled.
  value = JsonValue{};
  return Parser(source).parse(value, error);
}

std::string jsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

} // namespace hostkit
