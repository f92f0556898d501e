// SPDX-License-Identifier: MIT
#include "plugin_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "failure.h"
#include "hostkit/parameters.h"

namespace render {
namespace {

// Index of the parameter `name` names: an id of the plug-in's descriptor or one of its own
// names (hostkit::findParameterByName). Dies when several parameters share the name.
int parameterIndex(hostkit::Instance &instance, const std::string &name) {
  const hostkit::ParameterMatch match = hostkit::findParameterByName(instance, name);
  // An ambiguous name is refused here, while an unknown one comes back as a negative index for the
  // caller to report.
  if (match.ambiguous)
    refuse("parameter name \"" + name + "\" fits several parameters (--list shows them)");
  return match.index;
}

// What parameter `index` takes, as its display texts read: each text of a parameter with few
// steps ("8, 12 or 16"), else the range ("-12.0 to 12.0 st"). Probes the values through the
// host interface and puts the parameter back.
std::string acceptedValues(hostkit::Instance &instance, int index) {
  constexpr int kProbes = 64;
  constexpr size_t kMostTexts = 8;
  // Probing changes the live parameter, so its value is kept here and restored before the texts
  // are used.
  const float saved = instance.getParameter(index);
  std::vector<std::string> texts;
  // Both ends are included, which makes 65 probes from 0 to 1, so the first and last texts are
  // those of the extreme values.
  for (int k = 0; k <= kProbes; ++k) {
    instance.setParameter(index, static_cast<float>(k) / static_cast<float>(kProbes));
    std::string text = instance.parameterDisplay(index);
    // Neighbouring probes of a stepped parameter show the same text, and only a change from the
    // previous one is stored.
    if (texts.empty() || texts.back() != text) texts.push_back(std::move(text));
  }
  instance.setParameter(index, saved);
  if (texts.size() > kMostTexts) {
    const std::string unit = instance.text(vst::effGetParamLabel, index);
    return texts.front() + " to " + texts.back() + (unit.empty() ? "" : " " + unit);
  }
  std::string list;
  // The last text is joined with "or" and the earlier ones with commas; with two texts, k = 1 is
  // already the last, giving "A or B".
  for (size_t k = 0; k < texts.size(); ++k)
    list += (k == 0 ? "" : k + 1 == texts.size() ? " or " : ", ") + texts[k];
  return list;
}

} // namespace

// Picks the first program whose name matches exactly, including case. The names passed on the way
// are collected, so a failed search can list them all in its message.
void applyProgram(hostkit::Instance &instance, const std::string &name) {
  const int count = instance.effect()->numPrograms;
  std::string known;
  for (int i = 0; i < count; ++i) {
    const std::string programName = instance.text(vst::effGetProgramNameIndexed, i);
    if (programName == name) {
      instance.dispatch(vst::effSetProgram, 0, i);
      return;
    }
    known += (i > 0 ? ", " : "") + programName;
  }
  refuse("unknown program \"" + name + "\" (programs: " + known + ")");
}

void applySetting(hostkit::Instance &instance, const std::string &setting, bool normalized) {
  const char *option = normalized ? "--set-normalized" : "--set";
  // Splits at the first equals sign, so the text may contain more of them: "formant=-5" gives the
  // name "formant" and the text "-5". An empty name is refused, but an empty text gets through to
  // the checks below.
  const size_t equals = setting.find('=');
  if (equals == std::string::npos || equals == 0)
    refuse(std::string(option) + (normalized ? " takes NAME=VALUE" : " takes NAME=TEXT") +
           ", not \"" + setting + "\"");
  const std::string name = setting.substr(0, equals);
  std::string text = setting.substr(equals + 1);
  const int index = parameterIndex(instance, name);
  if (index < 0) refuse("unknown parameter \"" + name + "\" (--list shows the parameters)");
  if (normalized) {
    char *end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // The range test is written as a negation so that NaN, which fails every comparison, is
    // refused too. An empty text needs its own test because strtof leaves end on the terminator,
    // as if all had been read.
    if (text.empty() || *end != '\0' || !(value >= 0.0f && value <= 1.0f))
      refuse("--set-normalized takes a value from 0 to 1 for \"" + name + "\", not \"" + text +
             "\"");
    instance.setParameter(index, value);
    return;
  }
  // The plug-in itself interprets the text and answers 0 when it does not take it; only then are
  // the accepted values probed for the message.
  if (instance.dispatch(vst::effString2Parameter, index, 0, text.data()) == 0)
    refuse(name + " takes " + acceptedValues(instance, index) + ", not \"" + text +
           "\" (or --set-normalized " + name + "=VALUE, 0 to 1)");
}

void listPlugin(hostkit::Instance &instance) {
  const std::vector<hostkit::ParameterInfo> parameters = hostkit::describeParameters(instance);
  std::printf("parameters  %zu (--set NAME=TEXT, --set-normalized NAME=VALUE)\n",
              parameters.size());
  for (const hostkit::ParameterInfo &p : parameters) {
    std::string names = p.name;
    std::vector<const std::string *> given = {&p.name};
    for (const std::string *other : {&p.id, &p.label, &p.shortLabel}) {
      if (other->empty()) continue;
      // Shows each distinct spelling once: the name "Formant" with the id "formant" and the label
      // "Formant" prints as "Formant, formant". The comparison is exact, so a difference in case
      // counts.
      if (std::none_of(given.begin(), given.end(),
                       [&](const std::string *g) { return *g == *other; })) {
        names += ", " + *other;
        given.push_back(other);
      }
    }
    std::string shown = p.display;
    if (!p.unit.empty()) shown += " " + p.unit;
    std::printf("  %3d  %-32s %-16s %.4f\n", p.index, names.c_str(), shown.c_str(),
                static_cast<double>(p.value));
  }
  const int count = instance.effect()->numPrograms;
  std::printf("programs    %d (--program NAME)\n", count);
  for (int i = 0; i < count; ++i)
    std::printf("  %3d  %s\n", i, instance.text(vst::effGetProgramNameIndexed, i).c_str());
}

// Maps the normalized value back to a bus from 1 to 4, the four buses lying at 0, 1/3, 2/3 and 1:
// 0.6667 * 3 rounds to 2, which is bus 3. Rounding rather than truncating keeps a value just below
// a step on its bus. A plug-in without the parameter counts as bus 1.
int selectedBus(hostkit::Instance &instance) {
  const int index = instance.findParameter("bus");
  if (index < 0) return 1;
  return static_cast<int>(std::lround(instance.getParameter(index) * 3.0f)) + 1;
}

} // namespace render
