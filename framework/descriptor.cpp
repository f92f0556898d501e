// SPDX-License-Identifier: MIT
// The tool interface behind 'TOvs': a JSON text describing the plug-in, reading or writing
// every parameter's plain value at once, and reading every meter's value.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "debug/refusal.h"
#include "framework/binding/plugin_control.h"

namespace tov {

namespace {

enum DescriptorRequest : int32_t {
  kDescribe = 1,
  kWriteValues = 2,
  kReadValues = 3,
  kReadMeters = 4
};

// "%.9g" shows a float exactly enough to read the same float back.
void appendNumber(std::string &out, double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", value);
  out += text;
}

// Bytes below 0x20 become \u00xx; everything else but the quote and the backslash,
// UTF-8 included, is copied as it is.
void appendJsonString(std::string &out, std::string_view text) {
  out += '"';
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
  out += '"';
}

// Writes one JSON object into `out`: each field after a comma but the first, then `}` on
// close(). Keys are plain ASCII names, written as they are.
class JsonFields {
public:
  explicit JsonFields(std::string &out) : out_(out) { out_ += '{'; }

  void integer(const char *key, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    start(key) += text;
  }
  void number(const char *key, float value) {
    appendNumber(start(key), static_cast<double>(value));
  }
  void flag(const char *key, bool value) { start(key) += value ? "true" : "false"; }
  void text(const char *key, std::string_view value) { appendJsonString(start(key), value); }
  // A null text is written as an empty one.
  void text(const char *key, const char *value) {
    text(key, value != nullptr ? std::string_view(value) : std::string_view());
  }
  // An array field: `element(out, item)` writes each item, with the commas between them.
  template <typename Items, typename Element>
  void array(const char *key, const Items &items, Element element) {
    std::string &out = start(key);
    out += '[';
    bool firstItem = true;
    for (const auto &item : items) {
      if (!firstItem) out += ',';
      firstItem = false;
      element(out, item);
    }
    out += ']';
  }
  void close() { out_ += '}'; }

private:
  std::string &start(const char *key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
    return out_;
  }

  std::string &out_;
  bool first_ = true;
};

const char *kindText(ParamKind kind) {
  switch (kind) {
  case ParamKind::Int:
    return "int";
  case ParamKind::Bool:
    return "bool";
  case ParamKind::Choice:
    return "choice";
  case ParamKind::Float:
  default:
    return "float";
  }
}

void appendParameter(std::string &out, int index, const ParamSpec &spec) {
  JsonFields fields(out);
  fields.integer("index", index);
  fields.text("id", spec.id);
  fields.text("name", spec.name);
  fields.text("unit", spec.unit);
  fields.text("kind", kindText(spec.kind));
  fields.number("min", spec.min);
  fields.number("max", spec.max);
  fields.number("default", spec.defaultValue);
  fields.number("skew", spec.skew);
  fields.flag("log", spec.log);
  fields.integer("decimals", spec.decimals);
  fields.array("choices", spec.choices,
               [](std::string &text, const auto &choice) { appendJsonString(text, choice); });
  fields.close();
}

void appendMeter(std::string &out, int index, const MeterSpec &spec) {
  JsonFields fields(out);
  fields.integer("index", index);
  fields.text("id", spec.id);
  fields.text("name", spec.name);
  fields.text("unit", spec.unit);
  fields.number("min", spec.min);
  fields.number("max", spec.max);
  fields.flag("integer", spec.integer);
  fields.array("choices", spec.choices,
               [](std::string &text, const auto &choice) { appendJsonString(text, choice); });
  fields.close();
}

void appendProgram(std::string &out, const Program &program) {
  JsonFields fields(out);
  fields.text("name", program.name);
  fields.array("values", program.values, [](std::string &text, float value) {
    appendNumber(text, static_cast<double>(value));
  });
  fields.close();
}

} // namespace

int32_t PluginControl::descriptorRequest(int32_t request, void *ptr) {
  if (TOV_REFUSED(ptr == nullptr)) return 0;
  if (TOV_REFUSED(request != kDescribe && request != kWriteValues && request != kReadValues &&
                  request != kReadMeters))
    return 0;
  switch (request) {
  case kDescribe: {
    std::string &out = state_.descriptorText;
    const PluginIdentity &identity = plugin_.identity();
    out.clear();
    JsonFields fields(out);
    fields.integer("sdkTools", 1);
    fields.text("name", identity.name);
    fields.text("vendor", identity.vendor);
    fields.integer("uniqueId", static_cast<uint32_t>(identity.uniqueId));
    fields.integer("version", identity.version);
    fields.flag("isInstrument", identity.isInstrument);
    fields.flag("mpe", plugin_.mpeRoles().mpeEnabledParam >= 0);
    fields.integer("numInputs", plugin_.ports().audioInputs);
    fields.integer("numOutputs", plugin_.ports().audioOutputs);
    fields.array("params", plugin_.params_,
                 [index = 0](std::string &text, const ParamSpec &spec) mutable {
                   appendParameter(text, index++, spec);
                 });
    fields.array("programs", plugin_.programs_, appendProgram);
    fields.array("meters", plugin_.meters_,
                 [index = 0](std::string &text, const MeterSpec &spec) mutable {
                   appendMeter(text, index++, spec);
                 });
    fields.close();
    *static_cast<const char **>(ptr) = out.c_str();
    return static_cast<int32_t>(out.size());
  }
  case kWriteValues: {
    // A 32-bit count, then that many plain values in parameter order.
    const auto *record = static_cast<const uint8_t *>(ptr);
    int32_t count = 0;
    std::memcpy(&count, record, sizeof count);
    if (TOV_REFUSED(count != plugin_.parameterCount())) return 0;
    for (int i = 0; i < count; ++i) {
      float plain = 0.0f;
      std::memcpy(&plain, record + sizeof count + sizeof plain * static_cast<size_t>(i),
                  sizeof plain);
      plugin_.writeNormalized(i, plugin_.parameterSpec(i).toNormalized(plain));
    }
    plugin_.requestReset();
    return count;
  }
  case kReadMeters: {
    // Every meter's value in meter order, as render last reported it; any thread.
    auto *values = static_cast<uint8_t *>(ptr);
    for (int i = 0; i < plugin_.meterCount(); ++i) {
      const float value = plugin_.meterValue(i);
      std::memcpy(values + sizeof value * static_cast<size_t>(i), &value, sizeof value);
    }
    return plugin_.meterCount();
  }
  default: { // kReadValues
    auto *values = static_cast<uint8_t *>(ptr);
    for (int i = 0; i < plugin_.parameterCount(); ++i) {
      const float plain = plugin_.plainValue(i);
      std::memcpy(values + sizeof plain * static_cast<size_t>(i), &plain, sizeof plain);
    }
    return plugin_.parameterCount();
  }
  }
}

} // namespace tov
