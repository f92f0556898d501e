// SPDX-License-Identifier: MIT
// The JSON interface under /api/ that the web page uses: the state of both plug-ins (every
// parameter with its display text, the programs, the meters), setting a parameter by id and
// text (or normalized value), and picking a program. Called on the web server's thread, it
// reaches the plug-ins only through their parameter and program entry points, as a host's
// GUI thread does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "hostkit/meters.h"
#include "web_server.h"

namespace jackrig {

class WebApi {
public:
  struct Plugin {
    std::string key; // "vocoder" or "carrier"
    hostkit::Instance *instance;
    // Parameters a program choice leaves as they are: the rig's routing (the bus, and how
    // the instrument plays and passes the microphone on).
    std::vector<std::string> kept;
  };
  // `onSave`, when set, saves the state file and returns an empty text, else the reason.
  WebApi(const std::vector<Plugin> &plugins, const std::atomic<uint64_t> &xruns,
         std::string carrier, std::function<std::string()> onSave);

  HttpResponse handle(const HttpRequest &request);
  // The whole state as JSON: what /api/state answers and the WebSocket pushes.
  std::string state();

private:
  struct Parameter {
    std::string id;
    std::string name;
    std::string unit;
    std::string kind;
    std::vector<std::string> choices;
  };
  struct Loaded {
    std::string key;
    std::string name;
    hostkit::Instance *instance;
    std::vector<Parameter> parameters;
    std::vector<std::string> programs;
    std::vector<hostkit::MeterInfo> meters;
    std::vector<float> meterValues;
    std::vector<int> kept; // parameter indices
  };

  HttpResponse setParameter(const std::string &body);
  HttpResponse pickProgram(const std::string &body);
  Loaded *find(const std::string &key);

  std::vector<Loaded> plugins_;
  const std::atomic<uint64_t> &xruns_;
  std::string carrier_;
  std::function<std::string()> onSave_;
};

} // namespace jackrig
