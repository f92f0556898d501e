// SPDX-License-Identifier: MIT
// What strict hosts and validators read from the bundles beside the ports themselves: the
// release version, licence and descriptions, the stereo port groups a host builds its buses
// from, the optional sidechain, the options the instance reads, the bypass switch and the
// literal types of the port values, each as lilv reports it.
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/port-groups/port-groups.h>

#include <set>

#include "tests/lv2/lv2_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

using lv2test::world;

// A node list owned for the length of a check.
struct Nodes {
  explicit Nodes(LilvNodes *n) : nodes(n) {}
  ~Nodes() { lilv_nodes_free(nodes); }
  Nodes(const Nodes &) = delete;
  Nodes &operator=(const Nodes &) = delete;
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    LILV_FOREACH(nodes, i, nodes) out.emplace_back(lilv_node_as_string(lilv_nodes_get(nodes, i)));
    return out;
  }
  std::string first() const {
    return nodes != nullptr && lilv_nodes_size(nodes) > 0
               ? lilv_node_as_string(lilv_nodes_get_first(nodes))
               : "";
  }
  LilvNodes *nodes;
};

struct Uri {
  explicit Uri(const char *uri) : node(lilv_new_uri(world().world, uri)) {}
  ~Uri() { lilv_node_free(node); }
  Uri(const Uri &) = delete;
  Uri &operator=(const Uri &) = delete;
  LilvNode *node;
};

const LilvPort *portOf(const LilvPlugin *plugin, const char *symbol) {
  LilvNode *node = lilv_new_string(world().world, symbol);
  const LilvPort *port = lilv_plugin_get_port_by_symbol(plugin, node);
  lilv_node_free(node);
  return port;
}

std::string portValue(const LilvPlugin *plugin, const char *symbol, const char *predicate) {
  const LilvPort *port = portOf(plugin, symbol);
  if (port == nullptr) return "";
  const Uri p(predicate);
  return Nodes(lilv_port_get_value(plugin, port, p.node)).first();
}

std::string objectOf(const std::string &subject, const char *predicate) {
  const Uri s(subject.c_str());
  const Uri p(predicate);
  return Nodes(lilv_world_find_nodes(world().world, s.node, p.node, nullptr)).first();
}

bool isA(const std::string &subject, const char *type) {
  const Uri s(subject.c_str());
  const Uri rdfType(LILV_NS_RDF "type");
  const Uri t(type);
  return lilv_world_ask(world().world, s.node, rdfType.node, t.node);
}

// The stereo ports of one group: [left, right] symbols.
struct GroupCase {
  const char *plugin;
  const char *mainInput;  // the property naming the group on the plug-in, or null
  const char *groupClass; // pg:InputGroup or pg:OutputGroup
  const char *left;
  const char *right;
  bool sideChain; // the group is a side chain of the main input
};

TEST(Lv2Description, StereoPortGroupsWithDesignations) {
  const std::vector<GroupCase> cases = {
      {lv2test::kVocoderUri, LV2_PORT_GROUPS__mainInput, LV2_PORT_GROUPS__InputGroup, "in_l",
       "in_r", false},
      {lv2test::kVocoderUri, LV2_PORT_GROUPS__mainOutput, LV2_PORT_GROUPS__OutputGroup, "out_l",
       "out_r", false},
      {lv2test::kVocoderUri, nullptr, LV2_PORT_GROUPS__InputGroup, "carrier_l", "carrier_r", true},
      {lv2test::kSendUri, LV2_PORT_GROUPS__mainInput, LV2_PORT_GROUPS__InputGroup, "in_l", "in_r",
       false},
      {lv2test::kSendUri, LV2_PORT_GROUPS__mainOutput, LV2_PORT_GROUPS__OutputGroup, "out_l",
       "out_r", false},
      {lv2test::kCarrierUri, LV2_PORT_GROUPS__mainOutput, LV2_PORT_GROUPS__OutputGroup, "out_l",
       "out_r", false},
  };
  std::map<std::string, std::set<std::string>> groupsOf;
  for (const GroupCase &c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + " " + c.left);
    const LilvPlugin *plugin = world().plugin(c.plugin);
    ASSERT_NE(plugin, nullptr);
    const std::string group = portValue(plugin, c.left, LV2_PORT_GROUPS__group);
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(portValue(plugin, c.right, LV2_PORT_GROUPS__group), group);
    EXPECT_EQ(portValue(plugin, c.left, LV2_CORE__designation), LV2_PORT_GROUPS__left);
    EXPECT_EQ(portValue(plugin, c.right, LV2_CORE__designation), LV2_PORT_GROUPS__right);
    EXPECT_TRUE(isA(group, LV2_PORT_GROUPS__StereoGroup));
    EXPECT_TRUE(isA(group, c.groupClass));
    EXPECT_FALSE(objectOf(group, LV2_CORE__symbol).empty());
    groupsOf[c.plugin].insert(group);
    if (c.mainInput != nullptr) {
      const Uri property(c.mainInput);
      LilvNodes *named = lilv_plugin_get_value(plugin, property.node);
      EXPECT_EQ(Nodes(named).first(), group);
    }
    const std::string mainIn =
        Nodes(lilv_plugin_get_value(plugin, Uri(LV2_PORT_GROUPS__mainInput).node)).first();
    EXPECT_EQ(objectOf(group, LV2_PORT_GROUPS__sideChainOf), c.sideChain ? mainIn : "");
  }
  // No two groups of a plug-in are the same: the microphone and the carrier are two buses.
  EXPECT_EQ(groupsOf[lv2test::kVocoderUri].size(), 3u);
  EXPECT_EQ(groupsOf[lv2test::kSendUri].size(), 2u);
}

TEST(Lv2Description, SidechainPortsAreOptional) {
  const LilvPlugin *plugin = world().plugin(lv2test::kVocoderUri);
  ASSERT_NE(plugin, nullptr);
  const Uri optional(LV2_CORE__connectionOptional);
  const Uri sideChain(LV2_CORE_PREFIX "isSideChain");
  for (const char *symbol : {"carrier_l", "carrier_r"}) {
    EXPECT_TRUE(lilv_port_has_property(plugin, portOf(plugin, symbol), optional.node)) << symbol;
    EXPECT_TRUE(lilv_port_has_property(plugin, portOf(plugin, symbol), sideChain.node)) << symbol;
  }
  for (const char *symbol : {"in_l", "in_r", "out_l", "out_r"})
    EXPECT_FALSE(lilv_port_has_property(plugin, portOf(plugin, symbol), optional.node)) << symbol;
}

// An unconnected sidechain is silence: the vocoder then sounds as with a silent carrier.
TEST(Lv2Description, UnconnectedSidechainIsSilence) {
  // What earlier tests of this program published on the bus is stale for both renders, on
  // the clock the plug-ins read, however slowly the machine runs them.
  manual_clock::ManualClock clock;
  clock.advanceMs(1000);
  const auto render = [](bool connect) {
    lv2host::Instance lv2(world(), lv2test::kVocoderUri, 48000.0, 256);
    EXPECT_TRUE(lv2.ok());
    std::vector<float> out;
    if (!lv2.ok()) return out;
    if (!connect) {
      lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("carrier_l")),
                                 nullptr);
      lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("carrier_r")),
                                 nullptr);
    }
    lv2.set("dry", 30.0f);
    lv2.activate();
    for (int b = 0; b < 16; ++b) {
      for (int k = 0; k < 256; ++k)
        lv2.audio("in_l")[k] = lv2.audio("in_r")[k] = lv2test::voiceSample(b * 256 + k, 48000.0);
      lv2.run(256);
      out.insert(out.end(), lv2.audio("out_l"), lv2.audio("out_l") + 256);
    }
    return out;
  };
  const std::vector<float> unconnected = render(false);
  ASSERT_FALSE(unconnected.empty());
  double energy = 0.0;
  for (float v : unconnected) energy += static_cast<double>(v) * static_cast<double>(v);
  EXPECT_GT(energy, 1e-4); // the dry microphone is heard
  EXPECT_EQ(unconnected, render(true));
}

TEST(Lv2Description, ReleaseVersionLicenceAndComments) {
  for (const char *uri : {lv2test::kVocoderUri, lv2test::kSendUri, lv2test::kCarrierUri}) {
    SCOPED_TRACE(uri);
    const LilvPlugin *plugin = world().plugin(uri);
    ASSERT_NE(plugin, nullptr);
    const auto value = [plugin](const char *predicate) {
      return Nodes(lilv_plugin_get_value(plugin, Uri(predicate).node)).first();
    };
    // A released build: an even, non-zero minor version that grows with the release, and
    // the release's patch number as the micro version.
    const std::string minor = value(LV2_CORE__minorVersion);
    ASSERT_FALSE(minor.empty());
    const int minorVersion = std::stoi(minor);
    EXPECT_GT(minorVersion, 0);
    EXPECT_EQ(minorVersion % 2, 0);
    EXPECT_EQ(minorVersion, 2 * (10 * COBALTMOUTH_RELEASE_MAJOR + COBALTMOUTH_RELEASE_MINOR));
    EXPECT_EQ(value(LV2_CORE__microVersion), std::to_string(COBALTMOUTH_RELEASE_PATCH));
    EXPECT_EQ(value("http://usefulinc.com/ns/doap#license"), "http://opensource.org/licenses/MIT");
    EXPECT_FALSE(value(LILV_NS_RDFS "comment").empty());

    // Every port says what it is; the parameters each in their own words.
    std::set<std::string> parameterComments;
    const Uri comment(LILV_NS_RDFS "comment");
    const Uri control(LV2_CORE__ControlPort);
    int controls = 0;
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p) {
      const LilvPort *port = lilv_plugin_get_port_by_index(plugin, p);
      const std::string text = Nodes(lilv_port_get_value(plugin, port, comment.node)).first();
      EXPECT_FALSE(text.empty()) << lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      if (lilv_port_is_a(plugin, port, control.node)) {
        ++controls;
        parameterComments.insert(text);
      }
    }
    EXPECT_EQ(static_cast<int>(parameterComments.size()), controls);
  }
}

// The instance reads the block lengths from the options, and says so.
TEST(Lv2Description, SupportedOptionsAreTheBlockLengths) {
  for (const char *uri : {lv2test::kVocoderUri, lv2test::kSendUri, lv2test::kCarrierUri}) {
    SCOPED_TRACE(uri);
    const LilvPlugin *plugin = world().plugin(uri);
    ASSERT_NE(plugin, nullptr);
    const Uri supported(LV2_OPTIONS__supportedOption);
    std::vector<std::string> options =
        Nodes(lilv_plugin_get_value(plugin, supported.node)).strings();
    std::sort(options.begin(), options.end());
    EXPECT_EQ(options, (std::vector<std::string>{LV2_BUF_SIZE__maxBlockLength,
                                                 LV2_BUF_SIZE__nominalBlockLength}));
  }
}

// The bypass switch is found as hosts find it, by its designation, and starts on.
TEST(Lv2Description, EnabledPortByDesignation) {
  for (const char *uri : {lv2test::kVocoderUri, lv2test::kSendUri, lv2test::kCarrierUri}) {
    SCOPED_TRACE(uri);
    const LilvPlugin *plugin = world().plugin(uri);
    ASSERT_NE(plugin, nullptr);
    const Uri input(LV2_CORE__InputPort);
    const Uri enabled(LV2_CORE_PREFIX "enabled");
    const LilvPort *port = lilv_plugin_get_port_by_designation(plugin, input.node, enabled.node);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), "enabled");
    const Uri toggled(LV2_CORE__toggled);
    EXPECT_TRUE(lilv_port_has_property(plugin, port, toggled.node));
    LilvNode *def = nullptr;
    lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(lilv_node_is_int(def));
    EXPECT_EQ(lilv_node_as_int(def), 1);
    lilv_node_free(def);
  }
}

// Whole-number ports state their default and range as integers, the others as decimals.
TEST(Lv2Description, IntegerPortsHaveIntegerLiterals) {
  const Uri integer(LV2_CORE__integer);
  const Uri toggled(LV2_CORE__toggled);
  const Uri control(LV2_CORE__ControlPort);
  for (const char *uri : {lv2test::kVocoderUri, lv2test::kSendUri, lv2test::kCarrierUri}) {
    const LilvPlugin *plugin = world().plugin(uri);
    ASSERT_NE(plugin, nullptr);
    int wholes = 0;
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p) {
      const LilvPort *port = lilv_plugin_get_port_by_index(plugin, p);
      if (!lilv_port_is_a(plugin, port, control.node)) continue;
      SCOPED_TRACE(std::string(uri) + " " +
                   lilv_node_as_string(lilv_port_get_symbol(plugin, port)));
      const bool whole = lilv_port_has_property(plugin, port, integer.node) ||
                         lilv_port_has_property(plugin, port, toggled.node);
      wholes += whole ? 1 : 0;
      LilvNode *values[3] = {nullptr, nullptr, nullptr};
      lilv_port_get_range(plugin, port, &values[0], &values[1], &values[2]);
      for (LilvNode *v : values) {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(lilv_node_is_int(v), whole);
        EXPECT_EQ(lilv_node_is_float(v), !whole);
        lilv_node_free(v);
      }
    }
    EXPECT_GT(wholes, 1) << uri;
  }
}

} // namespace
