// SPDX-License-Identifier: MIT
// What the VST 3 tests share: a fixture that needs the entered module and its factory,
// a created and initialised plug-in, and one set up and processing.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Vst3TestHost.h"

namespace v3host {

inline constexpr float kSampleMarker = -777.25f;

class Vst3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TModule::Get().handle, nullptr) << "cannot load " << TModule::Get().path;
    ASSERT_NE(TModule::Get().getFactory, nullptr) << "GetPluginFactory is not exported";
    factory_ = EnteredFactory();
    ASSERT_NE(factory_, nullptr);
  }

  // Created and initialised with the fixture's context.
  std::unique_ptr<TPlugin> Make() {
    auto plugin = std::make_unique<TPlugin>(factory_);
    EXPECT_TRUE(plugin->Valid());
    if (plugin->Valid()) {
      EXPECT_EQ(plugin->Initialize(&context_), kOk);
    }
    return plugin;
  }

  // Made, arranged (stereo or mono), set up, active and processing.
  std::unique_ptr<TPlugin> Running(double rate = 48000.0, int32_t channels = 2,
                                   int32_t maxBlock = 8192) {
    auto plugin = Make();
    if (plugin->Valid()) {
      const uint64_t arrangement = channels == 1 ? kMono : kStereo;
      EXPECT_EQ(plugin->SetArrangements(arrangement, arrangement), kOk);
      EXPECT_EQ(plugin->Setup(rate, maxBlock), kOk);
      EXPECT_EQ(plugin->SetActive(true), kOk);
      EXPECT_EQ(plugin->SetProcessing(true), kOk);
    }
    return plugin;
  }

  THostContext context_;
  void* factory_ = nullptr;
};

}  // namespace v3host
