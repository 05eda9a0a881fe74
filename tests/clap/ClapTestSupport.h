// SPDX-License-Identifier: MIT
// What the CLAP tests share: a fixture that needs the plug-in file, a created and
// initialised instance, and an activated one that processes.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CInterface.h"
#include "ClapTestHost.h"

namespace claphost {

inline constexpr char kMarker = '\x7e';
inline constexpr float kSampleMarker = -777.25f;

class ClapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Module::Get().handle, nullptr) << "cannot load " << Module::Get().path;
    ASSERT_NE(Module::Get().entry, nullptr) << "clap_entry is not exported";
    factory = InitialisedFactory();
    ASSERT_NE(factory, nullptr);
  }

  // A created and initialised instance of the stereo or mono plug-in.
  std::unique_ptr<Instance> Make(Host& host, const char* id = kStereoId) {
    auto instance = std::make_unique<Instance>(factory, host, id);
    EXPECT_TRUE(instance->Valid());
    if (instance->Valid()) {
      EXPECT_TRUE(instance->Init());
      EXPECT_TRUE(instance->HasExtensions());
    }
    return instance;
  }

  // Made, activated and processing.
  std::unique_ptr<Instance> Running(Host& host, double rate = 48000.0, const char* id = kStereoId,
                                    uint32_t maxFrames = 8192) {
    auto instance = Make(host, id);
    EXPECT_TRUE(instance->Activate(rate, 1, maxFrames));
    EXPECT_TRUE(instance->StartProcessing());
    return instance;
  }

  const void* factory = nullptr;
};

}  // namespace claphost
