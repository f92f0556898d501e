// SPDX-License-Identifier: MIT
#include "lv2/turtle_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

#include "lv2/lv2_ports.h"

namespace tov::lv2 {

namespace {

// Builds a bundle's Turtle descriptions as strings: the manifest, the plug-in's own description
// and its presets. pluginTurtle takes the port numbers from a PortLayout and has the port
// functions append to one PortText in index order, which becomes a single lv2:port list.
// manifestTurtle and presetsTurtle walk the same programs and name them through presetUri, so that
// what the manifest announces is what the presets text describes. The prefixes below open each of
// the three texts, and a new vocabulary term needs its prefix here.
constexpr const char *kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Makes a Turtle string literal, putting a backslash before quotes and backslashes. A literal in
// single quote marks cannot span lines, so the text has to be free of line breaks.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The LV2 unit of a parameter's unit label; empty when the vocabulary has none.
const char *unitOf(std::string_view unit) {
  // The match is exact, including case. An unmatched label gives an empty string, which the
  // callers take as the sign to leave out the units:unit line.
  if (unit == "dB") return "units:db";
  if (unit == "ms") return "units:ms";
  if (unit == "s") return "units:s";
  if (unit == "%") return "units:pc";
  if (unit == "st") return "units:semitone12TET";
  if (unit == "ct") return "units:cent";
  if (unit == "Hz") return "units:hz";
  return "";
}

// Collects the ports as one comma-separated list under a single lv2:port. Each port needs open,
// then its lines, then close; the caller ends the list.
struct PortText {
  std::string text;
  bool first = true;
  void open() {
    text += first ? "  lv2:port [\n" : " , [\n";
    first = false;
  }
  // The last line of a port also gets its semicolon, which Turtle allows before a closing bracket.
  void line(const std::string &l) { text += "    " + l + " ;\n"; }
  // No line break follows, because either the comma of the next port or the full stop of the whole
  // statement continues here.
  void close() { text += "  ]"; }
};

// A stereo port group of the plug-in: its URI is the plug-in's with the symbol as fragment.
struct Group {
  const char *symbol;
  const char *label;
  const char *direction; // "InputGroup" or "OutputGroup"
};

// These symbols become part of the group URIs, so a changed symbol is a different group to a host.
constexpr Group kMainIn{"main_in", "Main Input", "InputGroup"};
constexpr Group kMainOut{"main_out", "Main Output", "OutputGroup"};
constexpr Group kSidechainIn{"sidechain_in", "Sidechain Input", "InputGroup"};

std::string groupUri(const BundleNames &names, const Group &group) {
  return "<" + names.uri + "#" + group.symbol + ">";
}

// Writes a statement with the group as its own subject, so it can only stand after the plug-in's
// statement has been closed. With sideChainOf null the relation to another group is left out.
std::string groupTurtle(const BundleNames &names, const Group &group, const Group *sideChainOf) {
  std::string out = "\n" + groupUri(names, group) + "\n  a pg:" + group.direction +
                    ", pg:StereoGroup ;\n  lv2:symbol " + quoted(group.symbol) +
                    " ;\n  rdfs:label " + quoted(group.label);
  if (sideChainOf != nullptr) out += " ;\n  pg:sideChainOf " + groupUri(names, *sideChainOf);
  return out + " .\n";
}

// What audioPorts needs to describe one run of channels. The views and the group pointer are
// borrowed and must outlive that call. pluginTurtle fills the fields by position, so their order
// matters.
struct AudioPorts {
  const char *direction; // "InputPort" or "OutputPort"
  uint32_t first;
  int32_t count;
  std::string_view prefix; // symbol prefix
  std::string_view label;  // name prefix
  const Group *group;      // a stereo group for a pair, else none
  bool sideChain;
  std::string_view comment;
};

// Writes one port per channel, numbered on from first. A count of 0 writes nothing, so callers
// need no test for absent inputs or outputs.
void audioPorts(PortText &ports, const BundleNames &names, const AudioPorts &a) {
  for (int32_t channel = 0; channel < a.count; ++channel) {
    ports.open();
    ports.line(std::string("a lv2:AudioPort, lv2:") + a.direction);
    ports.line("lv2:index " + std::to_string(a.first + static_cast<uint32_t>(channel)));
    ports.line("lv2:symbol " + quoted(channelSymbol(a.prefix, channel, a.count)));
    std::string name(a.label);
    // The name follows the same cases as channelSymbol: one channel gives in and In, a pair in_l
    // and In L, and the third of four in_3 and In 3.
    if (a.count == 2)
      name += channel == 0 ? " L" : " R";
    else if (a.count > 2)
      name += " " + std::to_string(channel + 1);
    ports.line("lv2:name " + quoted(name));
    ports.line("rdfs:comment " + quoted(a.comment));
    // Only a pair joins a group, since the groups are declared as stereo and each channel is
    // designated left or right.
    if (a.count == 2 && a.group != nullptr) {
      ports.line("pg:group " + groupUri(names, *a.group));
      ports.line(std::string("lv2:designation ") + (channel == 0 ? "pg:left" : "pg:right"));
    }
    // The sidechain may stay unconnected: the plug-in then reads silence there.
    if (a.sideChain) ports.line("lv2:portProperty lv2:isSideChain, lv2:connectionOptional");
    ports.close();
  }
}

// A label's value is its position in the list, so the order carries meaning: the first text is 0,
// the second 1. At least one label is needed, because the predicate must have an object.
void scalePoints(PortText &ports, std::span<const std::string_view> labels) {
  std::string points = "lv2:scalePoint ";
  for (size_t k = 0; k < labels.size(); ++k) {
    if (k > 0) points += " , ";
    points += "[ rdfs:label " + quoted(labels[k]) + " ; rdf:value " + std::to_string(k) + " ]";
  }
  ports.line(points);
}

// A value of a port: an integer literal for the whole-number kinds, a decimal otherwise.
std::string portValue(ParamKind kind, float value) {
  // Other kinds are rounded to the nearest whole number, so 2.6 is written as 3, while a Float of
  // 2 is written as 2.0.
  if (kind == ParamKind::Float) return turtleNumber(value);
  return std::to_string(static_cast<int64_t>(std::lround(value)));
}

void parameterPort(PortText &ports, uint32_t index, const ParamSpec &spec) {
  ports.open();
  ports.line("a lv2:InputPort, lv2:ControlPort");
  ports.line("lv2:index " + std::to_string(index));
  // presetsTurtle names its ports by the same id, which is how a preset value finds this port.
  ports.line("lv2:symbol " + quoted(spec.id));
  ports.line("lv2:name " + quoted(spec.name));
  if (!spec.comment.empty()) ports.line("rdfs:comment " + quoted(spec.comment));
  ports.line("lv2:default " + portValue(spec.kind, spec.defaultValue));
  // A parameter may run downwards. One with min 10 and max 0 is declared with minimum 0 and
  // maximum 10, because a port's minimum has to be the lower bound.
  ports.line("lv2:minimum " + portValue(spec.kind, spec.min < spec.max ? spec.min : spec.max));
  ports.line("lv2:maximum " + portValue(spec.kind, spec.min < spec.max ? spec.max : spec.min));
  std::string properties;
  // The first property brings the predicate and later ones a comma. A Choice that is not
  // automatable ends as lv2:portProperty lv2:integer, lv2:enumeration, pprops:notAutomatic.
  const auto property = [&properties](const char *p) {
    properties += properties.empty() ? "lv2:portProperty " : ", ";
    properties += p;
  };
  switch (spec.kind) {
  case ParamKind::Bool:
    property("lv2:toggled");
    break;
  case ParamKind::Int:
    property("lv2:integer");
    break;
  case ParamKind::Choice:
    property("lv2:integer");
    property("lv2:enumeration");
    break;
  case ParamKind::Float:
    // A logarithmic scale has no place for zero or negative values, so the hint is given only when
    // both bounds are positive.
    if (spec.log && spec.min > 0.0f && spec.max > 0.0f) property("pprops:logarithmic");
    break;
  }
  if (!spec.automatable) property("pprops:notAutomatic");
  // With no property collected there is no predicate either, and the line is left out.
  if (!properties.empty()) ports.line(properties);
  if (spec.kind == ParamKind::Choice) scalePoints(ports, spec.choices);
  const char *unit = unitOf(spec.unit);
  if (*unit != '\0') ports.line(std::string("units:unit ") + unit);
  ports.close();
}

// The control port that chooses where the sidechain audio comes from (SidechainSource).
void sidechainSourcePort(PortText &ports, uint32_t index, const SidechainPorts &side) {
  ports.open();
  ports.line("a lv2:InputPort, lv2:ControlPort");
  ports.line("lv2:index " + std::to_string(index));
  ports.line("lv2:symbol " + quoted(side.sourceSymbol));
  ports.line("lv2:name " + quoted(side.sourceName));
  ports.line("rdfs:comment " + quoted(side.sourceComment));
  // Appended rather than prefixed: GCC 12 reports a false -Wrestrict for the prefix here.
  ports.line(std::string("lv2:default ") + std::to_string(static_cast<int>(SidechainSource::Auto)));
  // The range is written out here while the labels come from sourceChoices, so a change in the
  // number of sources has to be made in both.
  ports.line("lv2:minimum 0");
  ports.line("lv2:maximum 2");
  ports.line("lv2:portProperty lv2:integer, lv2:enumeration");
  scalePoints(ports, side.sourceChoices);
  ports.close();
}

// A meter: an output control port the plug-in writes after every block; a status is an
// enumeration of its texts.
void meterPort(PortText &ports, uint32_t index, const MeterSpec &spec) {
  ports.open();
  ports.line("a lv2:OutputPort, lv2:ControlPort");
  ports.line("lv2:index " + std::to_string(index));
  ports.line("lv2:symbol " + quoted(spec.id));
  ports.line("lv2:name " + quoted(spec.name));
  if (!spec.comment.empty()) ports.line("rdfs:comment " + quoted(spec.comment));
  // A status counts as whole-number even when spec.integer is not set, because its value selects
  // one of the texts.
  const bool status = !spec.choices.empty();
  const ParamKind kind = status || spec.integer ? ParamKind::Int : ParamKind::Float;
  // A meter's spec gives no default here, so its lower bound serves as one.
  ports.line("lv2:default " + portValue(kind, spec.min));
  ports.line("lv2:minimum " + portValue(kind, spec.min));
  ports.line("lv2:maximum " + portValue(kind, spec.max));
  if (status) {
    ports.line("lv2:portProperty lv2:integer, lv2:enumeration");
    scalePoints(ports, spec.choices);
  } else if (spec.integer) {
    ports.line("lv2:portProperty lv2:integer");
  }
  const char *unit = unitOf(spec.unit);
  if (*unit != '\0') ports.line(std::string("units:unit ") + unit);
  ports.close();
}

void enabledPort(PortText &ports, uint32_t index) {
  ports.open();
  ports.line("a lv2:InputPort, lv2:ControlPort");
  ports.line("lv2:index " + std::to_string(index));
  ports.line("lv2:symbol " + quoted(kEnabledSymbol));
  ports.line("lv2:name " + quoted(kEnabledName));
  ports.line("rdfs:comment \"Off fades the outputs to the dry inputs, on back to the plug-in\"");
  // The designation tells a host that this port is the one to drive with its own bypass switch.
  ports.line("lv2:designation lv2:enabled");
  // On by default, so a host that leaves the port alone hears the plug-in.
  ports.line("lv2:default 1");
  ports.line("lv2:minimum 0");
  ports.line("lv2:maximum 1");
  ports.line("lv2:portProperty lv2:toggled, lv2:integer");
  ports.close();
}

// The control flag decides the designation and the comment together: true is for the incoming
// events port, false for the MIDI output.
void atomPort(PortText &ports, const char *direction, uint32_t index, const char *symbol,
              const char *name, const std::string &supports, bool control) {
  ports.open();
  ports.line(std::string("a atom:AtomPort, lv2:") + direction);
  ports.line("atom:bufferType atom:Sequence");
  ports.line("atom:supports " + supports);
  // Marks the port as the one through which a host sends its general messages.
  if (control) ports.line("lv2:designation lv2:control");
  ports.line("lv2:index " + std::to_string(index));
  ports.line("lv2:symbol " + quoted(symbol));
  ports.line("lv2:name " + quoted(name));
  ports.line(std::string("rdfs:comment ") +
             (control ? "\"Transport position and MIDI input\"" : "\"MIDI output\""));
  ports.close();
}

} // namespace

// Nine significant digits are enough to read the same float back, at the price of texts such as
// 0.100000001 for 0.1. A number without point or exponent gets .0, so 2 becomes 2.0 and is not
// read as an integer, while 1e+10 stays as it is.
std::string turtleNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  std::string number(text);
  if (number.find_first_of(".eE") == std::string::npos) number += ".0";
  return number;
}

// Numbers start at 1, so program 0 is preset-1. The URI depends on the position alone: reordering
// the programs gives existing URIs to other presets.
std::string presetUri(const BundleNames &names, int index) {
  return names.uri + "#preset-" + std::to_string(index + 1);
}

std::string manifestTurtle(const Plugin &plugin, const BundleNames &names) {
  std::string out = kPrefixes;
  // The presets file is also the plug-in's own data, so a host that loads the plug-in has
  // the presets' values at hand: jalv's "preset URI" command reads them from what is loaded.
  out += "<" + names.uri + ">\n  a lv2:Plugin ;\n  lv2:binary <" + names.binary +
         "> ;\n  rdfs:seeAlso <" + names.stem + ".ttl>" +
         (plugin.programCount() == 0 ? std::string() : ", <presets.ttl>") + " .\n";
  // Without an editor binary the manifest names no user interface.
  if (!names.uiBinary.empty()) {
    // The editor: an X11 window inside the host's, driven by the host's idle calls. A host
    // without X11 loads the plug-in all the same. It takes the host's resize feature when
    // given, and answers its resize calls, but declares neither: LV2 deprecates that.
    out += "\n<" + names.uri + "> ui:ui <" + uiUri(names) + "> .\n\n<" + uiUri(names) +
           ">\n  a ui:X11UI ;\n  lv2:binary <" + names.uiBinary +
           "> ;\n  lv2:requiredFeature ui:idleInterface ;\n"
           "  lv2:optionalFeature ui:parent, ui:touch, urid:map, opts:options ;\n"
           "  opts:supportedOption ui:scaleFactor ;\n"
           "  lv2:extensionData ui:idleInterface .\n";
  }
  // Only the label is given here. A host can list the presets from the manifest and follow
  // rdfs:seeAlso for the values.
  for (int p = 0; p < plugin.programCount(); ++p) {
    out.append("\n<").append(presetUri(names, p)).append(">\n  a pset:Preset ;\n");
    out.append("  lv2:appliesTo <").append(names.uri).append("> ;\n  rdfs:label ");
    out.append(quoted(plugin.program(p).name)).append(" ;\n  rdfs:seeAlso <presets.ttl> .\n");
  }
  return out;
}

// A host finds the editor's descriptor by this URI, so the editor's library has to answer to the
// same text.
std::string uiUri(const BundleNames &names) { return names.uri + "#ui"; }

// Release 1.3 gives 26. The factor 2 keeps the number even, which LV2 reads as a stable release.
// releaseMinor has to stay below 10, or 1.10 and 2.0 would both give 40.
int lv2MinorVersion(const BundleNames &names) {
  return 2 * (10 * names.releaseMajor + names.releaseMinor);
}

int lv2MicroVersion(const BundleNames &names) { return names.releasePatch; }

std::string pluginTurtle(const Plugin &plugin, const BundleNames &names) {
  const PortLayout layout(plugin);
  const PluginIdentity &identity = plugin.identity();
  const PluginPorts &declared = plugin.ports();
  // These two flags decide both the pg:mainInput and pg:mainOutput links and the group statements
  // at the end, so that a linked group is also described.
  const bool stereoIn = layout.audioIns == 2;
  const bool stereoOut = layout.audioOuts == 2;
  std::string out = kPrefixes;
  out += "<" + names.uri + ">\n";
  // An instrument ignores names.pluginClass. Otherwise that text has to be a class name without
  // prefix, since lv2: is put before it.
  out += "  a lv2:Plugin, lv2:" +
         (identity.isInstrument ? std::string("InstrumentPlugin") : names.pluginClass) +
         ", doap:Project ;\n";
  out += "  doap:name " + quoted(identity.name) + " ;\n";
  if (!names.comment.empty()) out += "  rdfs:comment " + quoted(names.comment) + " ;\n";
  out += "  doap:license <http://opensource.org/licenses/MIT> ;\n";
  out += "  doap:maintainer [ foaf:name " + quoted(identity.vendor) + " ] ;\n";
  out += "  lv2:minorVersion " + std::to_string(lv2MinorVersion(names)) + " ;\n";
  out += "  lv2:microVersion " + std::to_string(lv2MicroVersion(names)) + " ;\n";
  out += "  lv2:requiredFeature urid:map ;\n";
  out += "  lv2:optionalFeature lv2:hardRTCapable, opts:options ;\n";
  // The block lengths the instance reads from the options at instantiation.
  out += "  opts:supportedOption bufsz:maxBlockLength, bufsz:nominalBlockLength ;\n";
  out += "  lv2:extensionData state:interface ;\n";
  if (stereoIn) out += "  pg:mainInput " + groupUri(names, kMainIn) + " ;\n";
  if (stereoOut) out += "  pg:mainOutput " + groupUri(names, kMainOut) + " ;\n";

  // The calls below follow the order of the layout's numbers. The order in the text is for readers
  // only, as each port states its own index.
  PortText ports;
  audioPorts(ports, names,
             {"InputPort", layout.firstAudioIn, layout.audioIns, "in", "In",
              stereoIn ? &kMainIn : nullptr, false, declared.inputComment});
  audioPorts(ports, names,
             {"OutputPort", layout.firstAudioOut, layout.audioOuts, "out", "Out",
              stereoOut ? &kMainOut : nullptr, false, declared.outputComment});
  // The layout counts two channels whenever a sidechain is declared, so the group passed here is
  // used for both.
  if (declared.sidechain != nullptr) {
    const SidechainPorts &side = *declared.sidechain;
    audioPorts(ports, names,
               {"InputPort", layout.firstSidechain, layout.sidechains, side.symbol, side.name,
                &kSidechainIn, true, side.comment});
  }
  for (int32_t i = 0; i < layout.parameters; ++i)
    parameterPort(ports, layout.firstParameter + static_cast<uint32_t>(i), plugin.parameterSpec(i));
  if (layout.hasSidechainSource)
    sidechainSourcePort(ports, layout.sidechainSource, *declared.sidechain);
  // The events port exists in either case, since the transport arrives there. Only the announced
  // event types change.
  const bool midiIn = plugin.takesMidi();
  atomPort(ports, "InputPort", layout.events, "control", "Control",
           midiIn ? "time:Position, midi:MidiEvent" : "time:Position", true);
  if (layout.hasMidiOut)
    atomPort(ports, "OutputPort", layout.midiOut, "midi_out", "MIDI Out", "midi:MidiEvent", false);
  enabledPort(ports, layout.enabled);
  for (int32_t i = 0; i < layout.meters; ++i)
    meterPort(ports, layout.firstMeter + static_cast<uint32_t>(i), plugin.meterSpec(i));
  // Ends the statement opened with the plug-in's URI, so further properties of the plug-in have to
  // be added above. The list is never empty, because the events and enabled ports are written for
  // every plug-in.
  out += ports.text + " .\n";

  if (stereoIn) out += groupTurtle(names, kMainIn, nullptr);
  if (stereoOut) out += groupTurtle(names, kMainOut, nullptr);
  // Without a stereo main input there is no main_in group to refer to, and the sidechain group
  // stands alone.
  if (layout.sidechains == 2)
    out += groupTurtle(names, kSidechainIn, stereoIn ? &kMainIn : nullptr);
  return out;
}

// Parameters marked as routing or having lock bits are kept out of presets, so loading one leaves
// their ports as they are.
bool inPresets(const Plugin &plugin, int index) {
  return !plugin.parameterSpec(index).routing && plugin.lockBits(index) == 0;
}

std::string presetsTurtle(const Plugin &plugin, const BundleNames &names) {
  std::string out = kPrefixes;
  for (int p = 0; p < plugin.programCount(); ++p) {
    const Program &program = plugin.program(p);
    out.append("<").append(presetUri(names, p)).append(">\n  a pset:Preset ;\n");
    out.append("  lv2:appliesTo <").append(names.uri).append("> ;\n");
    out += "  rdfs:label " + quoted(program.name);
    // The shorter of the two counts is used, so a program with fewer or more values than the
    // plug-in has parameters reads past neither.
    const int count = std::min(static_cast<int>(program.values.size()), plugin.parameterCount());
    // Follows the ports written, not the index: when parameter 0 is skipped, the next one still
    // opens the list. With no port at all, the full stop directly follows the label.
    bool first = true;
    for (int i = 0; i < count; ++i) {
      if (!inPresets(plugin, i)) continue;
      out += first ? " ;\n  lv2:port [\n" : " , [\n";
      first = false;
      out += "    lv2:symbol " + quoted(plugin.parameterSpec(i).id) + " ;\n";
      // Preset values are written as decimals for every kind, so a choice of 3 appears as 3.0.
      out += "    pset:value " + turtleNumber(program.values[static_cast<size_t>(i)]) + "\n  ]";
    }
    out += " .\n\n";
  }
  return out;
}

} // namespace tov::lv2
