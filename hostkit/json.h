// SPDX-License-Identifier: MIT
// A small JSON reader: what the plug-ins' tool interface describes and what a tool's web
// requests send. Strict (RFC 8259), bounded in depth, and never throws.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit {

class JsonValue {
public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;             // an array's
  std::map<std::string, JsonValue> members; // an object's (a repeated key: the last)

  // The member `key` of an object, or null when it is not one or has none.
  const JsonValue *member(const std::string &key) const;
  bool isNumber() const { return kind == Kind::Number; }
  bool isString() const { return kind == Kind::String; }
};

// Parses `source` as one JSON value with nothing but white space after it. False, with a
// short reason, when it is not JSON or nests deeper than 64 levels.
bool parseJson(std::string_view source, JsonValue &value, std::string &error);

// `text` as a JSON string literal, quotes included.
std::string jsonQuoted(std::string_view text);

} // namespace hostkit
