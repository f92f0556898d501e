// SPDX-License-Identifier: MIT
// Fixture of the black-box tests: the built plug-in library loaded as a host loads it, and
// one instance created through its entry point, talking to a recording host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hostkit/hostkit.h"

class LoadedPluginTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
    instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
  }

  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
  std::unique_ptr<hostkit::Instance> instance;
};
