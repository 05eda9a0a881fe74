// SPDX-License-Identifier: MIT
// The module and its factory as a host reads them: the entry points counted, the factory
// record and the one class in its three views, the interfaces answered and refused, the
// class id's text the same as moduleinfo.json's, and honest reference counts.
#include <fstream>
#include <iterator>
#include <string>

#include "Vst3TestSupport.h"

using namespace v3host;

namespace {

class Vst3Factory : public Vst3Test {};

TEST_F(Vst3Factory, DescribesOneEffectClassInEveryView) {
  TRecord<off::kFactoryInfoSize> info;
  ASSERT_EQ(Call<int32_t>(factory_, slot::kFactoryInfo, info.data()), kOk);
  EXPECT_EQ(Chars(info.data(), off::kFactoryVendor, 64), "Harrowgleam");
  EXPECT_EQ(Chars(info.data(), off::kFactoryUrl, 256), "https://harrowgleam.org");
  EXPECT_EQ(Get<int32_t>(info.data(), off::kFactoryFlags) & kUnicode, kUnicode);
  ASSERT_EQ(Call<int32_t>(factory_, slot::kCountClasses), 1);

  TRecord<off::kClassInfoSize> c1;
  TRecord<off::kClassInfo2Size> c2;
  TRecord<off::kClassInfoWSize> cw;
  void* f2 = Query(factory_, kIPluginFactory2);
  void* f3 = Query(factory_, kIPluginFactory3);
  ASSERT_NE(f2, nullptr);
  ASSERT_NE(f3, nullptr);
  ASSERT_EQ(Call<int32_t>(factory_, slot::kClassInfo, 0, c1.data()), kOk);
  ASSERT_EQ(Call<int32_t>(f2, slot::kClassInfo2, 0, c2.data()), kOk);
  ASSERT_EQ(Call<int32_t>(f3, slot::kClassInfoW, 0, cw.data()), kOk);
  for (const void* record :
       {static_cast<const void*>(c1.data()), static_cast<const void*>(c2.data()),
        static_cast<const void*>(cw.data())}) {
    EXPECT_EQ(IdText(static_cast<const uint8_t*>(record)), "486172726F77676C65616D2056535433");
    EXPECT_EQ(std::memcmp(record, kClassId.data(), 16), 0) << "the platform's byte order";
    EXPECT_EQ(Get<int32_t>(record, off::kClassCardinality), kManyInstances);
    EXPECT_EQ(Chars(record, off::kClassCategory, 32), "Audio Module Class");
  }
  EXPECT_EQ(Chars(c1.data(), off::kClassName, 64), "Harrowgleam");
  EXPECT_EQ(Chars(c2.data(), off::kClassName, 64), "Harrowgleam");
  EXPECT_EQ(Utf16(cw.data(), off::kClassWName, 64), "Harrowgleam");
  EXPECT_EQ(Chars(c2.data(), off::kClass2Sub, 128), "Fx|Dynamics");
  EXPECT_EQ(Chars(cw.data(), off::kClassWSub, 128), "Fx|Dynamics");
  EXPECT_EQ(Chars(c2.data(), off::kClass2Vendor, 64), "Harrowgleam");
  EXPECT_EQ(Utf16(cw.data(), off::kClassWVendor, 64), "Harrowgleam");
  EXPECT_EQ(Chars(c2.data(), off::kClass2Version, 64), HG_VERSION_STRING);
  EXPECT_EQ(Utf16(cw.data(), off::kClassWVersion, 64), HG_VERSION_STRING);
  EXPECT_EQ(Chars(c2.data(), off::kClass2Sdk, 64).rfind("VST 3.", 0), 0u);
  // One object with its own controller: not distributable.
  EXPECT_EQ(Get<uint32_t>(c2.data(), off::kClass2Flags) & 1u, 0u);
  EXPECT_EQ(Get<uint32_t>(cw.data(), off::kClassWFlags) & 1u, 0u);
  for (int32_t bad : {-1, 1, 1000}) {
    EXPECT_EQ(Call<int32_t>(factory_, slot::kClassInfo, bad, c1.data()), kInvalidArgument);
    EXPECT_EQ(Call<int32_t>(f2, slot::kClassInfo2, bad, c2.data()), kInvalidArgument);
    EXPECT_EQ(Call<int32_t>(f3, slot::kClassInfoW, bad, cw.data()), kInvalidArgument);
  }
  EXPECT_EQ(Call<int32_t>(f3, slot::kSetHostContext, static_cast<void*>(&context_)), kOk);
  Release(f3);
  Release(f2);
}

// moduleinfo.json repeats the factory's record for hosts that read it without loading.
TEST_F(Vst3Factory, ModuleInfoAgreesWithTheFactory) {
  std::ifstream in(std::string(HG_VST3_BUNDLE) + "/Contents/Resources/moduleinfo.json");
  ASSERT_TRUE(in.good());
  const std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const std::string expected :
       {"\"CID\": \"486172726F77676C65616D2056535433\"", "\"Category\": \"Audio Module Class\"",
        "\"Name\": \"Harrowgleam\"", "\"Vendor\": \"Harrowgleam\"",
        "\"Version\": \"" HG_VERSION_STRING "\"", "\"URL\": \"https://harrowgleam.org\"",
        "\"Dynamics\"", "\"Unicode\": true"}) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected;
  }
}

TEST_F(Vst3Factory, CreatesOnlyItsClassForTheInterfacesItAnswers) {
  const Tuid otherClass = MakeId(0x48617272, 0x6F77676C, 0x65616D20, 0x56535434);
  // The right words in the other platform's byte order: a different id.
  Tuid swapped = kClassId;
  std::swap(swapped[0], swapped[3]);
  std::swap(swapped[1], swapped[2]);
  for (const Tuid* cid :
       {static_cast<const Tuid*>(&otherClass), static_cast<const Tuid*>(&swapped)}) {
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_NE(Call<int32_t>(factory_, slot::kCreate, static_cast<const void*>(cid->data()),
                            static_cast<const void*>(kIComponent.data()), &obj),
              kOk);
    EXPECT_EQ(obj, nullptr);
  }
  for (const Tuid* iid : {&kIComponent, &kIAudioProcessor, &kIEditController, &kFUnknown}) {
    void* obj = nullptr;
    ASSERT_EQ(Call<int32_t>(factory_, slot::kCreate, static_cast<const void*>(kClassId.data()),
                            static_cast<const void*>(iid->data()), &obj),
              kOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(Release(obj), 0u);
  }
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(Call<int32_t>(factory_, slot::kCreate, static_cast<const void*>(kClassId.data()),
                          static_cast<const void*>(kIBStream.data()), &obj),
            kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

// Every interface of the object answers every other and gives FUnknown at one address;
// each reference handed out counts, and the last release answers 0.
TEST_F(Vst3Factory, InterfacesShareOneIdentityAndCountReferences) {
  TPlugin plugin(factory_);
  ASSERT_TRUE(plugin.Valid());
  ASSERT_NE(plugin.requirements, nullptr);
  void* identity = Query(plugin.component, kFUnknown);
  ASSERT_NE(identity, nullptr);
  for (void* face : {plugin.component, plugin.processor, plugin.controller, plugin.requirements}) {
    for (const Tuid* iid : {&kFUnknown, &kIPluginBase, &kIComponent, &kIAudioProcessor,
                            &kIEditController, &kIProcessContextRequirements}) {
      void* got = Query(face, *iid);
      ASSERT_NE(got, nullptr);
      if (iid == &kFUnknown) {
        EXPECT_EQ(got, identity);
      }
      Release(got);
    }
    int32_t result = kOk;
    for (const Tuid* iid : {&kIConnectionPoint, &kIBStream, &kIPluginFactory}) {
      EXPECT_EQ(Query(face, *iid, &result), nullptr);
      EXPECT_EQ(result, kNoInterface);
    }
  }
  // The fixture's host holds four references, the identity one more.
  EXPECT_EQ(AddRef(plugin.component), 6u);
  EXPECT_EQ(Release(plugin.component), 5u);
  EXPECT_EQ(Release(identity), 4u);
  EXPECT_EQ(plugin.Drop(), 0u);
}

// The host's context and handler are kept with one reference each while the plug-in
// holds them, and given back by terminate, by a replaced handler and by the last release.
TEST_F(Vst3Factory, HostObjectsAreHeldWithOneReferenceAndGivenBack) {
  THostContext ctx;
  THandler first, second;
  {
    TPlugin plugin(factory_);
    ASSERT_TRUE(plugin.Valid());
    ASSERT_EQ(plugin.Initialize(&ctx), kOk);
    EXPECT_EQ(plugin.Initialize(&ctx), kFalse) << "initialised once";
    EXPECT_EQ(ctx.refs.load(), 2);
    EXPECT_EQ(plugin.SetHandler(&first), kOk);
    EXPECT_EQ(first.refs.load(), 2);
    EXPECT_EQ(plugin.SetHandler(&second), kOk);
    EXPECT_EQ(first.refs.load(), 1);
    EXPECT_EQ(second.refs.load(), 2);
    EXPECT_EQ(plugin.Terminate(), kOk);
    EXPECT_EQ(ctx.refs.load(), 1);
    EXPECT_EQ(second.refs.load(), 1);
    EXPECT_EQ(plugin.Terminate(), kFalse);
    // Initialised again, then released without terminate.
    ASSERT_EQ(plugin.Initialize(&ctx), kOk);
    EXPECT_EQ(plugin.SetHandler(&first), kOk);
    EXPECT_EQ(plugin.Drop(), 0u);
  }
  EXPECT_EQ(ctx.refs.load(), 1);
  EXPECT_EQ(first.refs.load(), 1);
  EXPECT_EQ(second.refs.load(), 1);
  {
    // A handler given before initialize, the object never initialised.
    TPlugin plugin(factory_);
    ASSERT_TRUE(plugin.Valid());
    EXPECT_EQ(plugin.SetHandler(&first), kOk);
    EXPECT_EQ(plugin.Drop(), 0u);
  }
  EXPECT_EQ(first.refs.load(), 1);
}

TEST(Vst3Module, EntryAndExitAreCounted) {
  TModule module(HG_VST3_BUNDLE);
  ASSERT_NE(module.handle, nullptr) << module.path;
  ASSERT_NE(module.entry, nullptr);
  ASSERT_NE(module.exit, nullptr);
  EXPECT_TRUE(module.Entry());
  EXPECT_TRUE(module.Entry());
  EXPECT_TRUE(module.Exit());
  EXPECT_TRUE(module.Exit());
  // This program entered once more for its fixture's factory; a further exit balances it,
  // and one past that has no entry to undo.
  if (EnteredFactory() != nullptr) {
    EXPECT_TRUE(module.Exit());
  }
  EXPECT_FALSE(module.Exit());
  EXPECT_TRUE(module.Entry());
}

// The factory's count: each reference handed out answers one more, each release one less.
TEST(Vst3Module, FactoryReferencesAreCounted) {
  TModule module(HG_VST3_BUNDLE);
  ASSERT_NE(module.getFactory, nullptr);
  void* a = module.Factory();
  void* b = module.Factory();
  ASSERT_EQ(a, b);
  const uint32_t held = AddRef(a);
  EXPECT_EQ(Release(a), held - 1);
  EXPECT_EQ(Release(b), held - 2);
  EXPECT_EQ(Release(a), held - 3);
}

}  // namespace
