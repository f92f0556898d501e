// SPDX-License-Identifier: MIT
// Cobaltmouth's vendor-specific interfaces seen by a host: the JSON descriptor through
// 'TOvs' (parsed by Python's json module and held against the parameter and program
// tables), the bulk value requests, and the 'MPEs' requests it does not serve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/mpe_settings.h"
#include "hostkit/hostkit.h"
#include "tests/host/loaded_plugin.h"
#include "vocoder/factory_programs.h"
#include "vocoder/parameter_table.h"

namespace {

using testing::IsEmpty;

// Calls the loaded plug-in's vendor-specific dispatcher entry, with the interface code as index
// and the request number as value. Request 1 hands out the descriptor text, 2 writes plain values
// from a counted record and 3 reads them back into an array; a refusal is answered with 0. The
// descriptor is checked twice, byte by byte at its start and end, and through a Python child
// process whose output is split into records and compared with the tables. Plain values are in the
// parameter's own unit, unlike the 0 to 1 values of setParameter and getParameter.
constexpr int32_t kToolInterface = vst::fourCC('T', 'O', 'v', 's');
constexpr int32_t kMpeSettings = vst::fourCC('M', 'P', 'E', 's');
constexpr int kParams = cobaltmouth::kParamCount;

// Reads the descriptor with Python's json module and prints it back one record per line,
// fields separated by 0x1F: the keys of every object in order, then the values.
const char *const kListing = R"PY(
import json, sys
def keep_order(pairs):
    d = dict(pairs)
    d["__keys__"] = [k for k, _ in pairs]
    return d
def num(x):
    assert type(x) in (int, float), x
    return repr(float(x))
def whole(x):
    assert type(x) is int, x
    return str(x)
def flag(x):
    assert type(x) is bool, x
    return "true" if x else "false"
S = "\x1f"
d = json.load(open(sys.argv[1], encoding="utf-8"), object_pairs_hook=keep_order)
print("keys", *d["__keys__"], sep=S)
print("plugin", whole(d["sdkTools"]), d["name"], d["vendor"], whole(d["uniqueId"]),
      whole(d["version"]), flag(d["isInstrument"]), flag(d["mpe"]), whole(d["numInputs"]),
      whole(d["numOutputs"]), sep=S)
for p in d["params"]:
    print("keys", *p["__keys__"], sep=S)
    print("param", whole(p["index"]), p["id"], p["name"], p["unit"], p["kind"], num(p["min"]),
          num(p["max"]), num(p["default"]), num(p["skew"]), flag(p["log"]), whole(p["decimals"]),
          *p["choices"], sep=S)
for g in d["programs"]:
    print("keys", *g["__keys__"], sep=S)
    print("program", g["name"], *map(num, g["values"]), sep=S)
)PY";

// An empty field between separators is kept, as the empty unit of "Carrier Bus" needs, but an
// empty one at the very end of the line is lost.
std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\x1f')) out.push_back(field);
  return out;
}

// The caller has to remove the file.
std::string writeTemporary(const std::string &text, const char *suffix) {
  std::string path = std::string("/tmp/cobaltmouth-XXXXXX") + suffix;
  // mkstemps replaces the six X's in place, hence the writable data(), and needs the suffix length
  // to find them: 5 for ".json".
  const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return path;
}

// The descriptor as Python's json module reads it, one list of fields per record; empty
// when the text does not parse.
std::vector<std::vector<std::string>> parseWithPython(const std::string &json) {
  const std::string script = writeTemporary(kListing, ".py");
  const std::string data = writeTemporary(json, ".json");
  std::vector<std::vector<std::string>> records;
  // The command goes through a shell unquoted, which works because the paths are made of a fixed
  // prefix, generated characters and a plain suffix. Only the script's standard output is
  // captured.
  FILE *pipe = popen(("python3 " + script + " " + data).c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // Reads to the end before pclose, so the script is not cut off in the middle of its output; a
  // failed popen skips the loop.
  for (size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  // Non-zero also when python3 is not found or one of the script's type asserts fails, not just
  // for text that is no JSON.
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  // Removed before the status is looked at, so a failed run leaves no files behind either.
  std::remove(script.c_str());
  std::remove(data.c_str());
  EXPECT_EQ(status, 0) << "python3 could not read the descriptor";
  // Output printed before a failure is dropped, so the caller's check of the record count fails
  // instead of comparing half a listing.
  if (status != 0) return records;
  std::stringstream lines(output);
  for (std::string line; std::getline(lines, line);) records.push_back(fields(line));
  return records;
}

// Goes through double and then rounds to float, so results can be compared exactly with the
// tables' floats. Text that is no number gives 0.
float number(const std::string &text) {
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

// Any kind without a case of its own counts as "float".
const char *kindText(tov::ParamKind kind) {
  switch (kind) {
  case tov::ParamKind::Int:
    return "int";
  case tov::ParamKind::Bool:
    return "bool";
  case tov::ParamKind::Choice:
    return "choice";
  default:
    return "float";
  }
}

// Adds the vendor requests to the loaded plug-in that the base fixture provides as instance, with
// host as its recorder.
class ToolInterface : public LoadedPluginTest {
protected:
  void SetUp() override {
    LoadedPluginTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    // Tests that expect no host calls must not see those made while loading.
    host.clear();
  }
  intptr_t tools(intptr_t request, void *ptr) {
    return instance->dispatch(vst::effVendorSpecific, kToolInterface, request, ptr);
  }
  // The returned length leaves out the terminating zero, and strlen must agree with it, so the
  // text can hold no zero byte inside. Without a text the result is an empty string.
  std::string descriptor() {
    const char *text = nullptr;
    const intptr_t length = tools(1, &text);
    EXPECT_GT(length, 0);
    EXPECT_NE(text, nullptr);
    if (text == nullptr || length <= 0) return {};
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(length));
    return std::string(text, static_cast<size_t>(length));
  }
  std::vector<float> readValues() {
    // One slot more than there are parameters: the last keeps its -1000 unless the plug-in writes
    // too far, and is taken off before returning.
    std::vector<float> values(kParams + 1, -1000.0f);
    EXPECT_EQ(tools(3, values.data()), kParams);
    EXPECT_EQ(values[kParams], -1000.0f) << "nothing written past the parameters";
    values.pop_back();
    return values;
  }
};

TEST_F(ToolInterface, DescriptorBeginsAndEndsAsDocumented) {
  const std::string text = descriptor();
  // Also fixes the key order and the number format: whole values are written as -24 and 0, without
  // a decimal point.
  const std::string start =
      R"({"sdkTools":1,"name":"Cobaltmouth","vendor":"ZEMBRA7","uniqueId":1514368372,)"
      R"("version":1000,"isInstrument":false,"mpe":false,"numInputs":2,"numOutputs":2,)"
      R"("params":[{"index":0,"id":"out","name":"Output","unit":"dB","kind":"float","min":-24,)"
      R"("max":12,"default":0,"skew":1,"log":false,"decimals":1,"choices":[]},{"index":1,)"
      R"("id":"bus","name":"Carrier Bus","unit":"","kind":"choice","min":0,"max":3,)"
      R"("default":0,"skew":1,"log":false,"decimals":2,"choices":["Bus 1","Bus 2","Bus 3",)"
      R"("Bus 4"]})";
  EXPECT_EQ(text.substr(0, start.size()), start);
  // Fatal, since size() - 4 would wrap around for a shorter text and substr would throw.
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "]}]}");
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (inString) {
      if (text[i] == '\\') {
        // In "a\"b c" the escaped quote is stepped over; otherwise the string would seem to end
        // there and its space be reported.
        ++i; // the escaped character
      } else if (text[i] == '"') {
        inString = false;
      }
    } else if (text[i] == '"') {
      inString = true;
    } else {
      // isspace is undefined for negative values, which a plain char can have for bytes above 127.
      EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text[i]))) << "white space at " << i;
    }
  }
}

TEST_F(ToolInterface, DescriptorParsesAndMatchesTheTables) {
  const auto records = parseWithPython(descriptor());
  // The script prints a line of keys and a line of values for the whole descriptor, for each
  // parameter and for each program. "meters" appears among the top-level keys but gets no lines.
  const size_t expected = 2 + 2 * kParams + 2 * cobaltmouth::kProgramCount;
  // Fatal, because the rest indexes the records by position.
  ASSERT_EQ(records.size(), expected);
  EXPECT_EQ(records[0], (std::vector<std::string>{"keys", "sdkTools", "name", "vendor", "uniqueId",
                                                  "version", "isInstrument", "mpe", "numInputs",
                                                  "numOutputs", "params", "programs", "meters"}));
  EXPECT_EQ(records[1],
            (std::vector<std::string>{"plugin", "1", "Cobaltmouth", "ZEMBRA7", "1514368372", "1000",
                                      "false", "false", "2", "2"}));
  const std::vector<std::string> paramKeys = {"keys", "index",    "id",     "name",    "unit",
                                              "kind", "min",      "max",    "default", "skew",
                                              "log",  "decimals", "choices"};
  for (int i = 0; i < kParams; ++i) {
    const tov::ParamSpec &row = cobaltmouth::kParamTable[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(records[2 + 2 * size_t(i)], paramKeys);
    // Keys at 2 + 2i, values at 3 + 2i: parameter 1 has records 4 and 5.
    const std::vector<std::string> &p = records[3 + 2 * size_t(i)];
    // The word "param" and eleven single fields come before the choices, so "Carrier Bus" with its
    // four choices has 16 fields.
    ASSERT_EQ(p.size(), 12u + row.choices.size());
    EXPECT_EQ(p[0], "param");
    EXPECT_EQ(p[1], std::to_string(i));
    EXPECT_EQ(p[2], row.id);
    EXPECT_EQ(p[3], row.name);
    EXPECT_EQ(p[4], row.unit);
    EXPECT_EQ(p[5], kindText(row.kind));
    EXPECT_EQ(number(p[6]), row.min);
    EXPECT_EQ(number(p[7]), row.max);
    EXPECT_EQ(number(p[8]), row.defaultValue);
    // Skew is 1 for logarithmic parameters too; the log flag alone tells them apart.
    EXPECT_EQ(number(p[9]), 1.0f);
    EXPECT_EQ(p[10], row.log ? "true" : "false");
    EXPECT_EQ(p[11], std::to_string(row.decimals));
    for (size_t c = 0; c < row.choices.size(); ++c) EXPECT_EQ(p[12 + c], row.choices[c]);
  }
  for (int k = 0; k < cobaltmouth::kProgramCount; ++k) {
    SCOPED_TRACE(cobaltmouth::kProgramNames[k]);
    // The programs follow the last parameter's pair of records.
    const size_t at = 2 + 2 * kParams + 2 * size_t(k);
    EXPECT_EQ(records[at], (std::vector<std::string>{"keys", "name", "values"}));
    const std::vector<std::string> &g = records[at + 1];
    ASSERT_EQ(g.size(), 2u + kParams);
    EXPECT_EQ(g[0], "program");
    EXPECT_EQ(g[1], cobaltmouth::kProgramNames[k]);
    for (int i = 0; i < kParams; ++i) {
      // The table is indexed by parameter first and program second, while the descriptor lists all
      // values of one program together.
      EXPECT_EQ(number(g[2 + size_t(i)]), cobaltmouth::kProgramValues[i][k]) << i;
    }
  }
}

TEST_F(ToolInterface, RepeatedDescriptorRequestsGiveTheSameText) {
  const char *first = nullptr;
  const char *second = nullptr;
  const intptr_t firstLength = tools(1, &first);
  // Copied before the second request: both pointers are expected to be equal, so comparing through
  // them would compare the text with itself.
  const std::string firstText(first, static_cast<size_t>(firstLength));
  // A current value that found its way into the descriptor would change the second text.
  instance->setParameter(0, 0.9f);
  const intptr_t secondLength = tools(1, &second);
  EXPECT_EQ(second, first);
  EXPECT_EQ(secondLength, firstLength);
  EXPECT_EQ(std::string(second, static_cast<size_t>(secondLength)), firstText);
}

TEST_F(ToolInterface, ReadingAfterConstructionGivesTheDefaults) {
  const std::vector<float> values = readValues();
  for (int i = 0; i < kParams; ++i) {
    const float def = cobaltmouth::kParamTable[i].defaultValue;
    // The tolerance grows with the value but never reaches zero: 1e-4 for a default of 0, 1.1e-3
    // for one of 10.
    EXPECT_NEAR(values[size_t(i)], def, 1e-4f * (std::fabs(def) + 1.0f))
        << cobaltmouth::kParamTable[i].id;
  }
}

TEST_F(ToolInterface, WritingNeedsOneValuePerParameter) {
  struct {
    int32_t count;
    // One float more than needed, so that a count of kParams + 1 still describes memory that
    // exists.
    float values[kParams + 1];
  } record{};
  // Non-zero values, so that a record taken despite its wrong count could show in the parameters.
  for (float &value : record.values) value = 1.0f;
  std::vector<float> before;
  for (int i = 0; i < kParams; ++i) before.push_back(instance->getParameter(i));
  for (int32_t count : {kParams - 1, kParams + 1, 0, -1}) {
    record.count = count;
    EXPECT_EQ(tools(2, &record), 0) << count;
  }
  for (int i = 0; i < kParams; ++i) EXPECT_EQ(instance->getParameter(i), before[size_t(i)]);
  EXPECT_EQ(tools(2, nullptr), 0);
  EXPECT_EQ(tools(3, nullptr), 0);
  EXPECT_EQ(tools(1, nullptr), 0);
  EXPECT_EQ(tools(4, nullptr), 0);
  // Passes a real pointer, so the refusal cannot be put down to null as in the lines above.
  EXPECT_EQ(tools(5, &record), 0);
}

TEST_F(ToolInterface, WritingSetsEveryPlainValueAndTellsTheHostNothing) {
  struct {
    int32_t count;
    float values[kParams];
  } record{kParams, {}};
  // Column 5 of the program table supplies a varied set of plain values; three are replaced below.
  for (int i = 0; i < kParams; ++i) record.values[i] = cobaltmouth::kProgramValues[i][5];
  record.values[cobaltmouth::kOut] = 100.0f;     // clamped to 12 dB
  record.values[cobaltmouth::kRelease] = 200.0f; // log range
  record.values[cobaltmouth::kGate] = -200.0f;   // clamped to -80 dB
  EXPECT_EQ(tools(2, &record), kParams);
  EXPECT_THAT(host.calls, IsEmpty());
  const std::vector<float> values = readValues();
  for (int i = 0; i < kParams; ++i) {
    const tov::ParamSpec &row = cobaltmouth::kParamTable[i];
    // Ordering the ends first lets the clamp work for a parameter whose min is larger than its
    // max.
    const float lo = std::fmin(row.min, row.max), hi = std::fmax(row.min, row.max);
    // For the output level: max(100, -24) is 100, and min(100, 12) gives 12.
    const float expected = std::fmin(std::fmax(record.values[i], lo), hi);
    EXPECT_NEAR(values[size_t(i)], expected, 1e-4f * (std::fabs(expected) + 1.0f)) << row.id;
  }
  // The plain value would read back as 200 under a linear mapping too; only the normalized one
  // shows that the logarithmic range is used.
  EXPECT_NEAR(instance->getParameter(cobaltmouth::kRelease), 0.72685f, 1e-5f);
  EXPECT_EQ(instance->parameterDisplay(cobaltmouth::kOut), "12.0");
  // Not replaced above, so this is the program's own value, shown with one decimal.
  EXPECT_EQ(instance->parameterDisplay(cobaltmouth::kFormant), "-7.0");
}

TEST_F(ToolInterface, MpeSettingsAreNotServed) {
  for (intptr_t request : {1, 2}) {
    tov::MpeSettings record{};
    record.size = sizeof record;
    // Size and a non-zero field make the record look filled in, so clearing it would be noticed.
    record.enabled = 7;
    // A byte copy of the same object, so padding bytes compare equal as well.
    std::vector<uint8_t> before(sizeof record);
    std::memcpy(before.data(), &record, sizeof record);
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, kMpeSettings, request, &record), 0);
    EXPECT_EQ(std::memcmp(before.data(), &record, sizeof record), 0);
  }
  EXPECT_THAT(host.calls, IsEmpty());
}

} // namespace
