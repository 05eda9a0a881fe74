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
    ASSERT_NE(TModule::Get().handle, nullptr) << "cannot load " << TModule::Get().path;
    ASSERT_NE(TModule::Get().entry, nullptr) << "clap_entry is not exported";
    factory_ = InitialisedFactory();
    ASSERT_NE(factory_, nullptr);
  }

  // A created and initialised instance of the stereo or mono plug-in.
  std::unique_ptr<TInstance> Make(THost& host, const char* id = kStereoId) {
    auto instance = std::make_unique<TInstance>(factory_, host, id);
    EXPECT_TRUE(instance->Valid());
    if (instance->Valid()) {
      EXPECT_TRUE(instance->Init());
      EXPECT_TRUE(instance->HasExtensions());
    }
    return instance;
  }

  // Made, activated and processing.
  std::unique_ptr<TInstance> Running(THost& host, double rate = 48000.0, const char* id = kStereoId,
                                     uint32_t maxFrames = 8192) {
    auto instance = Make(host, id);
    EXPECT_TRUE(instance->Activate(rate, 1, maxFrames));
    EXPECT_TRUE(instance->StartProcessing());
    return instance;
  }

  const void* factory_ = nullptr;
};

}  // namespace claphost
