// SPDX-License-Identifier: MIT
#include "web_api.h"

#include <cmath>
#include <cstdio>

#include "hostkit/json.h"
#include "hostkit/parameters.h"
#include "web_page.h"

namespace jackrig {

namespace {

// Answers HTTP requests by calling the loaded plug-ins and writes their state as JSON text. The
// constructor asks each plug-in once for what is treated as fixed (names, kinds, choices,
// programs, meters), and state() adds the values of the moment. handle() checks path, method and
// content type before it passes a body to setParameter or pickProgram, and errors go back through
// failure(). Parameters are addressed by their position in the stored list, which has to equal the
// plug-in's own index. state() fills the stored meter values in place without a lock, so calls on
// one WebApi must not overlap.
constexpr int32_t kDescribe = 1;

// The message can hold text from the request, such as an unknown id, so it is quoted as JSON and
// not pasted in as it is.
HttpResponse failure(int status, const std::string &message) {
  return {status, "application/json", "{\"error\":" + hostkit::jsonQuoted(message) + "}"};
}

std::string number(double value) {
  // Six significant digits fit well within 32 characters: 0.5 gives 0.5 and 1234567 gives
  // 1.23457e+06, both valid JSON numbers.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string quotedList(const std::vector<std::string> &items) {
  std::string out = "[";
  for (const std::string &item : items) {
    // A size above 1 means that an item already follows the bracket. Items a and b give ["a","b"],
    // and an empty list gives [].
    if (out.size() > 1) out += ',';
    out += hostkit::jsonQuoted(item);
  }
  out += ']';
  return out;
}

// Null both for a member that is absent and for one that is not a string. The pointer leads into
// `object`, so it must not be used after the parsed value is gone.
const std::string *stringMember(const hostkit::JsonValue &object, const char *key) {
  const hostkit::JsonValue *found = object.member(key);
  return found != nullptr && found->isString() ? &found->text : nullptr;
}

} // namespace

WebApi::WebApi(const std::vector<Plugin> &plugins, const std::atomic<uint64_t> &xruns,
               std::string carrier, std::function<std::string()> onSave)
    : xruns_(xruns), carrier_(std::move(carrier)), onSave_(std::move(onSave)) {
  for (const Plugin &plugin : plugins) {
    hostkit::Instance &instance = *plugin.instance;
    // The braces fill Loaded in the order of its declaration: key, name and instance, then five
    // containers that start empty and are filled below. A field added or moved in the struct has
    // to be matched here.
    Loaded loaded{plugin.key, instance.text(vst::effGetEffectName), &instance, {}, {}, {}, {}, {}};
    // The ids are turned into indices once; an id that this plug-in does not have is left out
    // without an error.
    for (const std::string &id : plugin.kept)
      if (const int index = instance.findParameter(id); index >= 0) loaded.kept.push_back(index);
    // Kinds and choices from the plug-in's own descriptor; names as the host shows them.
    hostkit::JsonValue descriptor;
    const char *json = nullptr;
    // The plug-in returns the length and points `json` at its text. The length goes along to the
    // parser, so the text need not end in a zero.
    const intptr_t length = instance.dispatch(vst::effVendorSpecific,
                                              vst::fourCC('T', 'O', 'v', 's'), kDescribe, &json);
    std::string error;
    if (length > 0 && json != nullptr)
      hostkit::parseJson(std::string_view(json, static_cast<size_t>(length)), descriptor, error);
    const hostkit::JsonValue *described = descriptor.member("params");
    for (const hostkit::ParameterInfo &info : hostkit::describeParameters(instance)) {
      // A parameter without an id is addressed by its index as text, so index 4 becomes "4".
      Parameter parameter{info.id.empty() ? std::to_string(info.index) : info.id,
                          info.name,
                          info.unit,
                          "float",
                          {}};
      // The descriptor is matched by position: its entry 3 describes the parameter with index 3.
      // Without such an entry the kind stays "float" and the choices stay empty, and the page then
      // shows a slider.
      if (described != nullptr && static_cast<size_t>(info.index) < described->items.size()) {
        const hostkit::JsonValue &item = described->items[static_cast<size_t>(info.index)];
        if (const std::string *kind = stringMember(item, "kind")) parameter.kind = *kind;
        if (const hostkit::JsonValue *choices = item.member("choices"))
          for (const hostkit::JsonValue &choice : choices->items)
            if (choice.isString()) parameter.choices.push_back(choice.text);
      }
      // state() and setParameter use the position in this vector as the plug-in's parameter index,
      // so no parameter may be skipped or reordered here.
      loaded.parameters.push_back(std::move(parameter));
    }
    for (int i = 0; i < instance.effect()->numPrograms; ++i)
      loaded.programs.push_back(instance.text(vst::effGetProgramNameIndexed, i));
    loaded.meters = hostkit::describeMeters(instance);
    // One slot for each meter, since state() passes this buffer to readMeters with the number of
    // meters as its length.
    loaded.meterValues.resize(loaded.meters.size());
    plugins_.push_back(std::move(loaded));
  }
}

// The pointer leads into plugins_, which grows only in the constructor, so it stays valid for the
// life of the object.
WebApi::Loaded *WebApi::find(const std::string &key) {
  for (Loaded &loaded : plugins_)
    if (loaded.key == key) return &loaded;
  return nullptr;
}

std::string WebApi::state() {
  std::string out;
  // Appends `"key":` after a comma unless it opens an object or array.
  const auto key = [&out](const char *name) {
    // back() needs a text that is not empty, so the opening brace has to be appended before the
    // first call. After "{" the name follows directly, after a finished value a comma comes first.
    // Names are not escaped, so only plain literals may be passed.
    if (out.back() != '{' && out.back() != '[') out += ',';
    out += '"';
    out += name;
    out += "\":";
  };
  out += '{';
  key("carrier");
  out += hostkit::jsonQuoted(carrier_);
  key("xruns");
  // Relaxed order is enough, as the count is only displayed and no other data is read on the
  // strength of it.
  out += std::to_string(xruns_.load(std::memory_order_relaxed));
  key("saves");
  out += onSave_ ? "true" : "false";
  key("plugins");
  out += '[';
  for (Loaded &loaded : plugins_) {
    hostkit::Instance &instance = *loaded.instance;
    // The key helper puts commas only before names, so array elements have to place their own.
    if (out.back() != '[') out += ',';
    out += '{';
    key("key");
    out += hostkit::jsonQuoted(loaded.key);
    key("name");
    out += hostkit::jsonQuoted(loaded.name);
    key("program");
    // An index into the "programs" list that follows; the page selects its entry by this position.
    out += std::to_string(instance.dispatch(vst::effGetProgram));
    key("programs");
    out += quotedList(loaded.programs);
    key("params");
    out += '[';
    for (size_t i = 0; i < loaded.parameters.size(); ++i) {
      const Parameter &parameter = loaded.parameters[i];
      const int index = static_cast<int>(i);
      if (out.back() != '[') out += ',';
      out += '{';
      key("id");
      out += hostkit::jsonQuoted(parameter.id);
      key("name");
      out += hostkit::jsonQuoted(parameter.name);
      key("unit");
      out += hostkit::jsonQuoted(parameter.unit);
      key("kind");
      out += hostkit::jsonQuoted(parameter.kind);
      key("choices");
      out += quotedList(parameter.choices);
      key("value");
      // The page sets a slider from "value" but a choice list from "display", so for a parameter
      // with choices the display text has to equal one of them.
      out += number(static_cast<double>(instance.getParameter(index)));
      key("display");
      out += hostkit::jsonQuoted(instance.parameterDisplay(index));
      out += '}';
    }
    out += ']';
    key("meters");
    out += '[';
    // All meters of a plug-in are read in one call before the loop. If that fails, each shows its
    // minimum, and values left from an earlier read are not passed off as current.
    const bool read = hostkit::readMeters(instance, loaded.meterValues.data(),
                                          static_cast<int>(loaded.meters.size()));
    for (size_t i = 0; i < loaded.meters.size(); ++i) {
      const hostkit::MeterInfo &meter = loaded.meters[i];
      const float value = read ? loaded.meterValues[i] : meter.min;
      if (out.back() != '[') out += ',';
      out += '{';
      key("id");
      out += hostkit::jsonQuoted(meter.id);
      key("name");
      out += hostkit::jsonQuoted(meter.name);
      key("min");
      out += number(static_cast<double>(meter.min));
      key("max");
      out += number(static_cast<double>(meter.max));
      key("status");
      // A meter with choices is marked as a status, for which the page shows the text and leaves
      // the bar empty.
      out += meter.choices.empty() ? "false" : "true";
      key("value");
      out += number(static_cast<double>(value));
      key("text");
      out += hostkit::jsonQuoted(hostkit::meterText(meter, value));
      out += '}';
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

HttpResponse WebApi::setParameter(const std::string &body) {
  hostkit::JsonValue request;
  std::string error;
  if (!hostkit::parseJson(body, request, error)) return failure(400, "malformed JSON: " + error);
  if (request.kind != hostkit::JsonValue::Kind::Object)
    return failure(400, "send an object with plugin, id and text or value");
  const std::string *key = stringMember(request, "plugin");
  Loaded *loaded = find(key != nullptr ? *key : "vocoder");
  if (loaded == nullptr) return failure(404, "no plug-in \"" + *key + "\"");
  const std::string *id = stringMember(request, "id");
  if (id == nullptr) return failure(400, "name the parameter by its id");
  int index = -1;
  for (size_t i = 0; i < loaded->parameters.size() && index < 0; ++i)
    if (loaded->parameters[i].id == *id) index = static_cast<int>(i);
  if (index < 0) return failure(404, "no parameter \"" + *id + "\" in " + loaded->key);
  const std::string *text = stringMember(request, "text");
  const hostkit::JsonValue *value = request.member("value");
  // Both or neither is refused. A text counts only when it is a string, while a value counts by
  // its presence and has its type checked further down.
  if ((text != nullptr) == (value != nullptr))
    return failure(400, "give the parameter a text or a value, one of them");
  hostkit::Instance &instance = *loaded->instance;
  if (text != nullptr) {
    // The dispatch gets a writable pointer, so it works on a copy and *text stays intact for the
    // error message.
    std::string copy = *text;
    if (instance.dispatch(vst::effString2Parameter, index, 0, copy.data()) == 0)
      return failure(400, *id + " does not take \"" + *text + "\"");
  } else {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!value->isNumber() || !(value->number >= 0.0 && value->number <= 1.0))
      return failure(400, "a value runs from 0 to 1");
    instance.setParameter(index, static_cast<float>(value->number));
  }
  // The display is read back after the change, so the caller sees what the plug-in made of the
  // input.
  return {200, "application/json",
          "{\"id\":" + hostkit::jsonQuoted(*id) +
              ",\"display\":" + hostkit::jsonQuoted(instance.parameterDisplay(index)) + "}"};
}

HttpResponse WebApi::pickProgram(const std::string &body) {
  hostkit::JsonValue request;
  std::string error;
  if (!hostkit::parseJson(body, request, error)) return failure(400, "malformed JSON: " + error);
  if (request.kind != hostkit::JsonValue::Kind::Object)
    return failure(400, "send an object with plugin and name");
  const std::string *key = stringMember(request, "plugin");
  Loaded *loaded = find(key != nullptr ? *key : "vocoder");
  if (loaded == nullptr) return failure(404, "no plug-in \"" + *key + "\"");
  const std::string *name = stringMember(request, "name");
  if (name == nullptr) return failure(400, "name the program");
  // The name is compared exactly with the list from the constructor; if two programs share a name,
  // the lower index is picked.
  for (size_t i = 0; i < loaded->programs.size(); ++i) {
    if (loaded->programs[i] == *name) {
      hostkit::Instance &instance = *loaded->instance;
      // The routing values have to be read before the program change, which may overwrite them,
      // and are written back after it. If a kept parameter stands at 0.25 and the program sets it
      // to 0, the last loop returns it to 0.25. Entry k here belongs to index loaded->kept[k].
      std::vector<float> kept;
      for (const int index : loaded->kept) kept.push_back(instance.getParameter(index));
      instance.dispatch(vst::effSetProgram, 0, static_cast<intptr_t>(i));
      for (size_t k = 0; k < kept.size(); ++k) instance.setParameter(loaded->kept[k], kept[k]);
      return {200, "application/json", "{\"program\":" + hostkit::jsonQuoted(*name) + "}"};
    }
  }
  return failure(404, "no program \"" + *name + "\" in " + loaded->key);
}

// A known path with the wrong method gives 405, an unknown path 404. The content type is compared
// by its first 16 characters, the length of "application/json", so "application/json;
// charset=utf-8" passes as well.
HttpResponse WebApi::handle(const HttpRequest &request) {
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  if (request.path == "/" || request.path == "/index.html") {
    if (!get) return failure(405, "GET the page");
    return {200, "text/html; charset=utf-8", kWebPage};
  }
  if (request.path == "/api/state") {
    if (!get) return failure(405, "GET the state");
    return {200, "application/json", state()};
  }
  if (request.path == "/api/parameter" || request.path == "/api/program" ||
      request.path == "/api/save") {
    if (!post) return failure(405, "POST to " + request.path);
    // JSON only: a page elsewhere cannot send that to this address without the browser
    // asking first, and this server never says yes.
    if (request.contentType.compare(0, 16, "application/json") != 0)
      return failure(415, "send application/json");
    if (request.path == "/api/parameter") return setParameter(request.body);
    if (request.path == "/api/program") return pickProgram(request.body);
    // Calling an empty std::function throws, so this check has to come before the call.
    if (!onSave_) return failure(404, "no state file was given (--state FILE)");
    // An empty text means success. The save runs inside this call, so the answer waits until it is
    // done.
    const std::string problem = onSave_();
    if (!problem.empty()) return failure(500, problem);
    return {200, "application/json", "{\"saved\":true}"};
  }
  return failure(404, "nothing at " + request.path);
}

} // namespace jackrig
