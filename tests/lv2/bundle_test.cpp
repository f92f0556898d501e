// SPDX-License-Identifier: MIT
// The bundles as an LV2 host finds them: both plug-ins load, their ports are the VST
// build's parameters (symbol, name, range, default, unit, choices) plus the audio, sidechain
// and control ports, and an instance at any sample rate follows the VST build's rate rules.
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "hostkit/json.h"
#include "tests/lv2/lv2_fixture.h"

namespace {

using lv2test::world;

// One parameter as the plug-in's JSON descriptor states it.
struct DescribedParameter {
  std::string id;
  // Kept as the descriptor states them, so `min` may be the larger of the two; the port test sorts
  // them before it compares.
  float min;
  float max;
  float defaultValue;
};

// Asks the VST build for its descriptor through a vendor-specific call and returns the parameters
// in the order listed, which the port test then uses as VST parameter indices. No answer, or a
// descriptor without "params", gives an empty list; the caller notices by comparing the size with
// numParams.
std::vector<DescribedParameter> describedParameters(hostkit::Instance &instance) {
  const char *json = nullptr;
  const intptr_t length =
      instance.dispatch(vst::effVendorSpecific, vst::fourCC('T', 'O', 'v', 's'), 1, &json);
  std::vector<DescribedParameter> found;
  if (length <= 0 || json == nullptr) return found;
  hostkit::JsonValue descriptor;
  std::string error;
  // EXPECT rather than ASSERT, because googletest's fatal assertions can only be used in functions
  // that return void.
  EXPECT_TRUE(
      hostkit::parseJson(std::string_view(json, static_cast<size_t>(length)), descriptor, error))
      << error;
  const hostkit::JsonValue *params = descriptor.member("params");
  if (params == nullptr) return found;
  // A missing key reads as 0, the same as a stated 0. The cast to float matters: the port test
  // compares these values for equality with the floats lilv returns.
  const auto number = [](const hostkit::JsonValue &object, const char *key) {
    const hostkit::JsonValue *value = object.member(key);
    return value != nullptr ? static_cast<float>(value->number) : 0.0f;
  };
  for (const hostkit::JsonValue &param : params->items) {
    const hostkit::JsonValue *id = param.member("id");
    found.push_back({id != nullptr ? id->text : std::string(), number(param, "min"),
                     number(param, "max"), number(param, "default")});
  }
  return found;
}

bool hasProperty(const LilvPlugin *plugin, const LilvPort *port, const char *property) {
  LilvNode *node = lilv_new_uri(world().world, property);
  const bool has = lilv_port_has_property(plugin, port, node);
  lilv_node_free(node);
  return has;
}

// The URI of the port's unit, or an empty string when it declares none, which matches the entry
// for the empty label in the port test's table. The text is copied into a std::string before the
// nodes that own it are freed.
std::string unitOf(const LilvPlugin *plugin, const LilvPort *port) {
  LilvNode *unit = lilv_new_uri(world().world, LV2_UNITS__unit);
  LilvNodes *values = lilv_port_get_value(plugin, port, unit);
  std::string found = values != nullptr && lilv_nodes_size(values) > 0
                          ? lilv_node_as_uri(lilv_nodes_get_first(values))
                          : "";
  lilv_nodes_free(values);
  lilv_node_free(unit);
  return found;
}

// Scale point labels by value.
std::map<int, std::string> scalePoints(const LilvPlugin *plugin, const LilvPort *port) {
  // Stays empty for a port without scale points, which the port test takes to mean that the port
  // is no choice. Values are cut to int, so points at 1.0 and 1.5 would share one key and the
  // later one would win.
  std::map<int, std::string> found;
  LilvScalePoints *points = lilv_port_get_scale_points(plugin, port);
  LILV_FOREACH(scale_points, i, points) {
    const LilvScalePoint *point = lilv_scale_points_get(points, i);
    found[static_cast<int>(lilv_node_as_float(lilv_scale_point_get_value(point)))] =
        lilv_node_as_string(lilv_scale_point_get_label(point));
  }
  lilv_scale_points_free(points);
  return found;
}

// One plug-in in both formats. `present` has a second use: the port test leaves its symbols out
// when it counts parameter ports, so a new control input that is no VST parameter has to be listed
// there or the count no longer matches.
struct BundleCase {
  const char *uri;
  const char *vstPath;
  const char *name;
  std::vector<std::string> present; // ports beside the parameters
  std::vector<std::string> absent;
};

// The rows drive both the loading test and the parameter test, so a plug-in added here is covered
// by the two. Only the vocoder's row expects the carrier inputs and "carrierin"; the other rows
// require that they are missing.
std::vector<BundleCase> bundleCases() {
  return {{lv2test::kVocoderUri,
           COBALTMOUTH_PLUGIN_PATH,
           "Cobaltmouth",
           {"in_l", "in_r", "out_l", "out_r", "carrier_l", "carrier_r", "carrierin", "control",
            "enabled", "carrierstatus", "carrierlevel"},
           {"midi_out"}},
          {lv2test::kSendUri,
           COBALTMOUTH_SEND_PLUGIN_PATH,
           "Cobaltmouth Send",
           {"in_l", "in_r", "out_l", "out_r", "control", "enabled", "busstatus", "busholder"},
           {"carrier_l", "carrier_r", "carrierin", "midi_out"}},
          {lv2test::kCarrierUri,
           COBALTMOUTH_CARRIER_PLUGIN_PATH,
           "Cobaltmouth Carrier",
           {"in_l", "in_r", "out_l", "out_r", "control", "enabled", "busstatus", "busholder"},
           {"carrier_l", "carrier_r", "carrierin", "midi_out"}},
          // Declared in one place and added by one call, it is here as every plug-in is.
          {lv2test::kGainUri,
           COBALTMOUTH_GAIN_PLUGIN_PATH,
           "Gain Example",
           {"in_l", "in_r", "out_l", "out_r", "control", "enabled"},
           {"carrier_l", "carrier_r", "carrierin", "midi_out"}}};
}

// Looks each plug-in up by URI, then asks a live instance for the port symbols. A failed ASSERT
// ends the whole test, so the plug-ins after that one are not checked in that run.
TEST(Lv2Bundles, EachPluginLoadsWithItsPorts) {
  for (const BundleCase &c : bundleCases()) {
    SCOPED_TRACE(c.uri);
    const LilvPlugin *plugin = world().plugin(c.uri);
    ASSERT_NE(plugin, nullptr);
    LilvNode *name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), c.name);
    lilv_node_free(name);
    lv2host::Instance instance(world(), c.uri, 48000.0);
    ASSERT_TRUE(instance.ok());
    for (const std::string &symbol : c.present) EXPECT_GE(instance.portIndex(symbol), 0) << symbol;
    for (const std::string &symbol : c.absent) EXPECT_LT(instance.portIndex(symbol), 0) << symbol;
    // The bundle's data has to name hardRTCapable among the plug-in's features; this checks the
    // declaration, not how run() behaves.
    LilvNode *hardRt = lilv_new_uri(world().world, LV2_CORE__hardRTCapable);
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, hardRt));
    lilv_node_free(hardRt);
  }
}

// Every VST parameter has a control port of its id, with the same name, range, default,
// unit and choices; a fresh LV2 instance holds exactly the VST build's start values.
TEST(Lv2Bundles, ParameterPortsAreTheVstParameters) {
  // From the VST label text to the LV2 unit URI. A parameter with a label not listed here stops
  // the test, so a new unit needs an entry.
  const std::map<std::string, std::string> units = {{"dB", LV2_UNITS__db},
                                                    {"ms", LV2_UNITS__ms},
                                                    {"%", LV2_UNITS__pc},
                                                    {"st", LV2_UNITS__semitone12TET},
                                                    {"ct", LV2_UNITS__cent},
                                                    {"Hz", LV2_UNITS__hz},
                                                    {"", ""}};
  for (const BundleCase &c : bundleCases()) {
    SCOPED_TRACE(c.uri);
    lv2test::VstPlugin vst(c.vstPath);
    ASSERT_TRUE(vst.instance);
    const std::vector<DescribedParameter> described = describedParameters(*vst.instance);
    // From here on `i` is both the position in the descriptor and the VST parameter index, so the
    // two counts have to agree first.
    ASSERT_EQ(static_cast<int>(described.size()), vst.instance->effect()->numParams);
    const LilvPlugin *plugin = world().plugin(c.uri);
    ASSERT_NE(plugin, nullptr);
    lv2host::Instance lv2(world(), c.uri, 44100.0);
    ASSERT_TRUE(lv2.ok());
    // The input control ports apart from those beside the parameters; meters are outputs.
    LilvNode *input = lilv_new_uri(world().world, LV2_CORE__InputPort);
    LilvNode *controlKind = lilv_new_uri(world().world, LV2_CORE__ControlPort);
    size_t controlPorts = 0;
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p) {
      const LilvPort *port = lilv_plugin_get_port_by_index(plugin, p);
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      // "enabled" and the vocoder's "carrierin" are control inputs too, but they stand in
      // `present` and are skipped. With the lookup of every id below, an equal count means that no
      // port is left without a parameter.
      if (lilv_port_is_a(plugin, port, input) && lilv_port_is_a(plugin, port, controlKind) &&
          std::find(c.present.begin(), c.present.end(), symbol) == c.present.end())
        ++controlPorts;
    }
    lilv_node_free(input);
    lilv_node_free(controlKind);
    EXPECT_EQ(controlPorts, described.size());

    for (size_t i = 0; i < described.size(); ++i) {
      const DescribedParameter &d = described[i];
      SCOPED_TRACE(d.id);
      const int index = lv2.portIndex(d.id);
      ASSERT_GE(index, 0);
      const LilvPort *port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(index));
      LilvNode *portName = lilv_port_get_name(plugin, port);
      EXPECT_EQ(lilv_node_as_string(portName), vst.instance->parameterName(static_cast<int>(i)));
      lilv_node_free(portName);
      LilvNode *def = nullptr;
      LilvNode *min = nullptr;
      LilvNode *max = nullptr;
      // lilv hands over new nodes for the default, minimum and maximum, which the caller frees.
      lilv_port_get_range(plugin, port, &def, &min, &max);
      ASSERT_TRUE(def != nullptr && min != nullptr && max != nullptr);
      EXPECT_EQ(lilv_node_as_float(def), d.defaultValue);
      // A descriptor range may run downwards while the port's runs upwards: min 10 and max -10
      // would have to appear as -10 to 10.
      EXPECT_EQ(lilv_node_as_float(min), std::min(d.min, d.max));
      EXPECT_EQ(lilv_node_as_float(max), std::max(d.min, d.max));
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);

      std::string label = vst.instance->text(vst::effGetParamLabel, static_cast<int>(i));
      // Checked before the lookup below, since at() throws on a label that is not in the table.
      ASSERT_TRUE(units.count(label)) << label;
      EXPECT_EQ(unitOf(plugin, port), units.at(label));

      // A choice port offers the VST display text of each of its values.
      vst::VstParameterProperties properties{};
      // The struct starts zeroed, so a plug-in that leaves it untouched counts as having no switch
      // flag.
      vst.instance->dispatch(vst::effGetParameterProperties, static_cast<int>(i), 0, &properties);
      const bool enumerated = hasProperty(plugin, port, LV2_CORE__enumeration);
      const std::map<int, std::string> points = scalePoints(plugin, port);
      EXPECT_EQ(enumerated, !points.empty());
      for (const auto &[value, text] : points) {
        // VST parameters run from 0 to 1, so the choices are spread evenly over that range: with
        // three points the values 0, 1 and 2 become 0, 0.5 and 1. This relies on the points being
        // numbered from 0 without gaps.
        const float normalized = static_cast<float>(value) / static_cast<float>(points.size() - 1);
        vst.instance->setParameter(static_cast<int>(i), normalized);
        EXPECT_EQ(vst.instance->parameterDisplay(static_cast<int>(i)), text);
      }
      const bool toggled = hasProperty(plugin, port, LV2_CORE__toggled);
      EXPECT_EQ(toggled, (properties.flags & vst::kVstParameterIsSwitch) != 0);
    }

    // The loop above moved the choice parameters of `vst`, so the start values come from a second
    // instance that nobody has touched.
    lv2test::VstPlugin fresh(c.vstPath);
    lv2.activate();
    // An LV2 plug-in reads its control ports in run(), so one block goes through before the state
    // is saved and compared.
    lv2.run(64);
    EXPECT_EQ(lv2.savedChunk(), fresh.chunk());
  }
}

// Covers the vocoder's ports that have no VST parameter behind them, which the comparison with the
// VST build therefore leaves out.
TEST(Lv2Bundles, CarrierPortsOfTheVocoder) {
  const LilvPlugin *plugin = world().plugin(lv2test::kVocoderUri);
  ASSERT_NE(plugin, nullptr);
  lv2host::Instance lv2(world(), lv2test::kVocoderUri, 44100.0);
  ASSERT_TRUE(lv2.ok());
  for (const char *symbol : {"carrier_l", "carrier_r"}) {
    const LilvPort *port =
        lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(lv2.portIndex(symbol)));
    // The property tells a host that the port is a side input and not part of the main signal. The
    // macro and the literal join into one URI.
    EXPECT_TRUE(hasProperty(plugin, port, LV2_CORE_PREFIX "isSideChain")) << symbol;
  }
  const LilvPort *input =
      lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(lv2.portIndex("carrierin")));
  LilvNode *name = lilv_port_get_name(plugin, input);
  EXPECT_STREQ(lilv_node_as_string(name), "Carrier Input");
  lilv_node_free(name);
  // Comparing the whole map also catches an extra choice, not just a missing or renamed one.
  EXPECT_EQ(scalePoints(plugin, input),
            (std::map<int, std::string>{{0, "Sidechain"}, {1, "Link Bus"}, {2, "Auto"}}));
  // A new instance stands on 2, which is "Auto" in the map above.
  EXPECT_EQ(lv2.get("carrierin"), 2.0f);
}

// An instance made at an unusable rate works at the VST build's start rate (44100 Hz) and
// sounds exactly like one made at that rate; a real rate other than that sounds different.
TEST(Lv2Bundles, InstantiationAtAnyRateFollowsTheRateRules) {
  // Plays 24 blocks of 256 frames and returns the left output, 6144 samples. The input is always
  // generated for 44100 Hz, whatever `rate` is, so two renders can differ only through the rate
  // given to the plug-in.
  const auto render = [](double rate) {
    lv2host::Instance lv2(world(), lv2test::kVocoderUri, rate, 256);
    EXPECT_TRUE(lv2.ok());
    std::vector<float> out;
    // An empty result cannot pass for a good one: as the reference it fails the energy check, and
    // later it differs from the reference.
    if (!lv2.ok()) return out;
    lv2.activate();
    for (int b = 0; b < 24; ++b) {
      for (int k = 0; k < 256; ++k) {
        const int64_t frame = b * 256 + k;
        lv2.audio("in_l")[k] = lv2.audio("in_r")[k] = lv2test::voiceSample(frame, 44100.0);
        lv2.audio("carrier_l")[k] = lv2test::carrierSample(frame, 44100.0, 0);
        lv2.audio("carrier_r")[k] = lv2test::carrierSample(frame, 44100.0, 1);
      }
      lv2.run(256);
      out.insert(out.end(), lv2.audio("out_l"), lv2.audio("out_l") + 256);
    }
    return out;
  };
  const std::vector<float> reference = render(44100.0);
  double energy = 0.0;
  for (float v : reference) energy += static_cast<double>(v * v);
  // Silence would make the equalities below hold without showing anything, so the reference has to
  // carry sound.
  ASSERT_GT(energy, 1e-3);
  for (double rate : {0.0, -48000.0, 1.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(render(rate), reference) << rate;
  }
  // The counterpart to the loop: if the plug-in ignored its rate altogether, the equalities above
  // would still hold, and only this line would fail.
  EXPECT_NE(render(48000.0), reference);
}

} // namespace
