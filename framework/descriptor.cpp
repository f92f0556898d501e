// The tool interface behind 'TOvs': a JSON text describing the plug-in, and reading or
// writing every parameter's plain value at once.
#include <cstdio>
#include <cstring>

#include "framework/plugin.h"

namespace tov {

namespace {

enum DescriptorRequest : int32_t { kDescribe = 1, kWriteValues = 2, kReadValues = 3 };

// "%.9g" shows a float exactly enough to read the same float back.
void appendNumber(std::string &out, double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", value);
  out += text;
}

void appendBool(std::string &out, bool value) { out += value ? "true" : "false"; }

// Bytes below 0x20 become \u00xx; everything else but the quote and the backslash,
// UTF-8 included, is copied as it is.
void appendJsonString(std::string &out, const char *text, size_t length) {
  out += '"';
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
}

void appendJsonString(std::string &out, const std::string &text) {
  appendJsonString(out, text.data(), text.size());
}

void appendJsonString(std::string &out, const char *text) {
  appendJsonString(out, text, text != nullptr ? std::strlen(text) : 0);
}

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
  out += "{\"index\":";
  appendNumber(out, index);
  out += ",\"id\":";
  appendJsonString(out, spec.id);
  out += ",\"name\":";
  appendJsonString(out, spec.name);
  out += ",\"unit\":";
  appendJsonString(out, spec.unit);
  out += ",\"kind\":";
  appendJsonString(out, kindText(spec.kind));
  out += ",\"min\":";
  appendNumber(out, spec.min);
  out += ",\"max\":";
  appendNumber(out, spec.max);
  out += ",\"default\":";
  appendNumber(out, spec.defaultValue);
  out += ",\"skew\":";
  appendNumber(out, spec.skew);
  out += ",\"log\":";
  appendBool(out, spec.log);
  out += ",\"decimals\":";
  appendNumber(out, spec.decimals);
  out += ",\"choices\":[";
  for (size_t k = 0; k < spec.choices.size(); ++k) {
    if (k > 0) out += ',';
    appendJsonString(out, spec.choices[k]);
  }
  out += "]}";
}

void appendProgram(std::string &out, const Program &program) {
  out += "{\"name\":";
  appendJsonString(out, program.name);
  out += ",\"values\":[";
  for (size_t k = 0; k < program.values.size(); ++k) {
    if (k > 0) out += ',';
    appendNumber(out, program.values[k]);
  }
  out += "]}";
}

} // namespace

int32_t Plugin::descriptorRequest(int32_t request, void *ptr) {
  if (ptr == nullptr) return 0;
  switch (request) {
  case kDescribe: {
    std::string &out = descriptorText;
    out.clear();
    out += "{\"sdkTools\":1,\"name\":";
    appendJsonString(out, name);
    out += ",\"vendor\":";
    appendJsonString(out, vendor);
    out += ",\"uniqueId\":";
    char id[24];
    std::snprintf(id, sizeof id, "%u", static_cast<unsigned>(uniqueId));
    out += id;
    out += ",\"version\":";
    appendNumber(out, version);
    out += ",\"isInstrument\":";
    appendBool(out, isInstrument);
    out += ",\"mpe\":";
    appendBool(out, mpeRoles.mpeEnabledParam >= 0);
    out += ",\"numInputs\":";
    appendNumber(out, numInputs);
    out += ",\"numOutputs\":";
    appendNumber(out, numOutputs);
    out += ",\"params\":[";
    for (int i = 0; i < parameterCount(); ++i) {
      if (i > 0) out += ',';
      appendParameter(out, i, params[static_cast<size_t>(i)]);
    }
    out += "],\"programs\":[";
    for (size_t k = 0; k < programs.size(); ++k) {
      if (k > 0) out += ',';
      appendProgram(out, programs[k]);
    }
    out += "]}";
    *static_cast<const char **>(ptr) = out.c_str();
    return static_cast<int32_t>(out.size());
  }
  case kWriteValues: {
    // A 32-bit count, then that many plain values in parameter order.
    const auto *record = static_cast<const uint8_t *>(ptr);
    int32_t count = 0;
    std::memcpy(&count, record, sizeof count);
    if (count != parameterCount()) return 0;
    for (int i = 0; i < count; ++i) {
      float plain = 0.0f;
      std::memcpy(&plain, record + sizeof count + sizeof plain * static_cast<size_t>(i),
                  sizeof plain);
      writeNormalized(i, params[static_cast<size_t>(i)].toNormalized(plain));
    }
    resetRequested.store(true, std::memory_order_release);
    return count;
  }
  case kReadValues: {
    auto *values = static_cast<uint8_t *>(ptr);
    for (int i = 0; i < parameterCount(); ++i) {
      const float plain = plainValue(i);
      std::memcpy(values + sizeof plain * static_cast<size_t>(i), &plain, sizeof plain);
    }
    return parameterCount();
  }
  default:
    return 0;
  }
}

} // namespace tov
