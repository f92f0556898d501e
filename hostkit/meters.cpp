// SPDX-License-Identifier: MIT
#include "hostkit/meters.h"

#include <cmath>
#include <cstdio>

#include "hostkit/json.h"

namespace hostkit {

namespace {
// Asks a plug-in which meters it has, reads their values and formats them for display. The
// requests go through effVendorSpecific with the tool interface code as index and the request
// number as value. The description comes back as JSON and becomes MeterInfo records, which
// meterText later uses to turn a raw value into text.
constexpr int32_t kDescribe = 1;
constexpr int32_t kReadMeters = 4;
constexpr int32_t kToolInterface = vst::fourCC('T', 'O', 'v', 's');

float numberOf(const JsonValue &object, const char *key, float otherwise) {
  const JsonValue *found = object.member(key);
  // A missing member and one of another kind both give the fallback.
  return found != nullptr && found->isNumber() ? static_cast<float>(found->number) : otherwise;
}

std::string textOf(const JsonValue &object, const char *key) {
  const JsonValue *found = object.member(key);
  return found != nullptr && found->isString() ? found->text : std::string();
}
} // namespace

std::vector<MeterInfo> describeMeters(Instance &instance) {
  std::vector<MeterInfo> meters;
  const char *json = nullptr;
  const intptr_t length =
      instance.dispatch(vst::effVendorSpecific, kToolInterface, kDescribe, &json, 0.0f);
  if (length <= 0 || json == nullptr) return meters;
  JsonValue descriptor;
  std::string error;
  if (!parseJson(std::string_view(json, static_cast<size_t>(length)), descriptor, error))
    return meters;
  const JsonValue *list = descriptor.member("meters");
  if (list == nullptr || list->kind != JsonValue::Kind::Array) return meters;
  for (const JsonValue &item : list->items) {
    MeterInfo meter;
    meter.id = textOf(item, "id");
    meter.name = textOf(item, "name");
    meter.unit = textOf(item, "unit");
    meter.min = numberOf(item, "min", 0.0f);
    meter.max = numberOf(item, "max", 1.0f);
    const JsonValue *integer = item.member("integer");
    meter.integer =
        integer != nullptr && integer->kind == JsonValue::Kind::Bool && integer->boolean;
    // items is empty unless `choices` is an array, so another kind adds no labels.
    if (const JsonValue *choices = item.member("choices"))
      for (const JsonValue &choice : choices->items)
        if (choice.isString()) meter.choices.push_back(choice.text);
    meters.push_back(std::move(meter));
  }
  return meters;
}

bool readMeters(Instance &instance, float *values, int count) {
  // A count of 0 succeeds without asking the plug-in; a negative one fails. The dispatch does not
  // carry the count, so `values` needs room for each meter the plug-in writes.
  if (count <= 0) return count == 0;
  return instance.dispatch(vst::effVendorSpecific, kToolInterface, kReadMeters, values, 0.0f) ==
         count;
}

std::string meterText(const MeterInfo &meter, float value) {
  if (!meter.choices.empty()) {
    // A value of 1.6 picks choice 2; one outside the list falls through to the number.
    const long index = std::lround(value);
    if (index >= 0 && index < static_cast<long>(meter.choices.size()))
      return meter.choices[static_cast<size_t>(index)];
  }
  char text[48];
  if (meter.integer)
    std::snprintf(text, sizeof text, "%ld", std::lround(value));
  else
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  // With unit "dB", -3.14 gives "-3.1 dB".
  return meter.unit.empty() ? std::string(text) : std::string(text) + " " + meter.unit;
}

} // namespace hostkit
