// SPDX-License-Identifier: MIT
// The file as a host first sees it: clap_entry, repeated init and deinit, the factory
// and its two descriptors, and which creation requests it refuses. In a program of its
// own, so that the entry's init count starts at zero.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ClapTestHost.h"

using namespace claphost;

namespace {

class ClapEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TModule::Get().handle, nullptr) << "cannot load " << TModule::Get().path;
    ASSERT_NE(TModule::Get().entry, nullptr) << "clap_entry is not exported";
  }
};

std::vector<std::string> Features(const void* descriptor) {
  std::vector<std::string> features;
  const char* const* list = Get<const char* const*>(descriptor, off::kDescFeatures);
  for (size_t i = 0; list != nullptr && list[i] != nullptr && i < 32; ++i) {
    features.emplace_back(list[i]);
  }
  return features;
}

TEST_F(ClapEntryTest, InitAndDeinitAreCountedAndRepeatable) {
  const TModule& module = TModule::Get();
  const TVersion v = VersionAt(module.entry);
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.revision, 10u);
  EXPECT_EQ(module.PluginFactory(), nullptr) << "a factory before init";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(module.Init());
    ASSERT_TRUE(module.Init());
    const void* factory = module.PluginFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(module.Factory("clap.plugin-factory.nope"), nullptr);
    EXPECT_EQ(module.Factory(""), nullptr);
    EXPECT_EQ(module.Factory(nullptr), nullptr);
    module.Deinit();
    EXPECT_EQ(module.PluginFactory(), factory) << "still initialised once";
    module.Deinit();
    EXPECT_EQ(module.PluginFactory(), nullptr) << "after the last deinit";
    module.Deinit();  // one too many: harmless
  }
}

TEST_F(ClapEntryTest, FactoryListsStereoAndMono) {
  const TModule& module = TModule::Get();
  ASSERT_TRUE(module.Init());
  const void* factory = module.PluginFactory();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(Get<FactoryCountFn>(factory, off::kFactoryCount)(factory), 2u);
  const auto descriptorAt = [&](uint32_t i) {
    return Get<FactoryDescriptorFn>(factory, off::kFactoryDescriptor)(factory, i);
  };
  EXPECT_EQ(descriptorAt(2), nullptr);
  EXPECT_EQ(descriptorAt(UINT32_MAX), nullptr);
  const struct {
    const char* id;
    const char* name;
    const char* channels;
  } expected[] = {{kStereoId, "Harrowgleam", "stereo"}, {kMonoId, "Harrowgleam Mono", "mono"}};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const void* d = descriptorAt(i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(VersionAt(d).major, 1u);
    EXPECT_EQ(Text(d, off::kDescId), expected[i].id);
    EXPECT_EQ(Text(d, off::kDescName), expected[i].name);
    EXPECT_EQ(Text(d, off::kDescVendor), "Harrowgleam");
    EXPECT_EQ(Text(d, off::kDescVersion), HG_VERSION_STRING);
    for (size_t field :
         {off::kDescUrl, off::kDescManualUrl, off::kDescSupportUrl, off::kDescDescription}) {
      EXPECT_NE(Get<const char*>(d, field), nullptr) << "field at " << field;
    }
    EXPECT_EQ(Features(d), (std::vector<std::string>{"audio-effect", "limiter", "mastering",
                                                     expected[i].channels}));
  }
  module.Deinit();
}

TEST_F(ClapEntryTest, CreateRefusesWhatItCannotServeAndCallsNoHost) {
  const TModule& module = TModule::Get();
  ASSERT_TRUE(module.Init());
  const void* factory = module.PluginFactory();
  ASSERT_NE(factory, nullptr);
  const auto create = Get<FactoryCreateFn>(factory, off::kFactoryCreate);
  THost host;
  EXPECT_EQ(create(factory, host.Data(), "org.harrowgleam.limiter"), nullptr);
  EXPECT_EQ(create(factory, host.Data(), ""), nullptr);
  EXPECT_EQ(create(factory, host.Data(), nullptr), nullptr);
  EXPECT_EQ(create(factory, nullptr, kStereoId), nullptr);
  host.SetVersion(0, 9, 0);
  EXPECT_EQ(create(factory, host.Data(), kStereoId), nullptr) << "a 0.x host";
  for (const TVersion v : {TVersion{1, 0, 0}, TVersion{1, 99, 3}, TVersion{2, 0, 0}}) {
    host.SetVersion(v.major, v.minor, v.revision);
    TInstance instance(factory, host, kMonoId);
    EXPECT_TRUE(instance.Valid()) << v.major << "." << v.minor;
  }
  host.SetVersion(1, 2, 10);
  EXPECT_EQ(host.extensionQueries.load(), 0) << "host asked inside create";
  EXPECT_EQ(host.otherRequests.load(), 0);
  // Created and destroyed without init, and without activate.
  for (const char* id : {kStereoId, kMonoId}) {
    { TInstance bare(factory, host, id); }
    TInstance initialised(factory, host, id);
    ASSERT_TRUE(initialised.Valid());
    EXPECT_EQ(Text(initialised.Descriptor(), off::kDescId), id);
    EXPECT_TRUE(initialised.Init());
    EXPECT_FALSE(initialised.Init()) << "a second init";
  }
  module.Deinit();
  EXPECT_EQ(create(factory, host.Data(), kStereoId), nullptr) << "after deinit";
}

}  // namespace
