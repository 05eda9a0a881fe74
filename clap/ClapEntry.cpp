// SPDX-License-Identifier: MIT
// The file's one way in, `clap_entry`, and its plug-in factory: two plug-ins, stereo and
// mono, of the same limiter.
#include <atomic>
#include <cstring>
#include <mutex>

#include "ClapPlugin.h"
#include "ClapRecords.h"

#if defined(_WIN32)
#define CLAP_EXPORT
#else
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

#ifndef HG_VERSION_STRING
#error "HG_VERSION_STRING (the project version) must be defined"
#endif

namespace {

constexpr const char* kStereoFeatures[] = {"audio-effect", "limiter", "mastering", "stereo",
                                           nullptr};
constexpr const char* kMonoFeatures[] = {"audio-effect", "limiter", "mastering", "mono", nullptr};

constexpr char kDescription[] =
    "Look-ahead peak limiter that gives every half-wave one gain, keeping its shape";

// Ids are stable forever: saved projects refer to them.
const clap::PluginDescriptor kDescriptors[] = {
    {clap::kVersion, "org.harrowgleam.limiter.stereo", "Harrowgleam", "Harrowgleam", "", "", "",
     HG_VERSION_STRING, kDescription, kStereoFeatures},
    {clap::kVersion, "org.harrowgleam.limiter.mono", "Harrowgleam Mono", "Harrowgleam", "", "", "",
     HG_VERSION_STRING, kDescription, kMonoFeatures},
};
constexpr int32_t kChannels[] = {2, 1};
constexpr uint32_t kPluginCount = sizeof kDescriptors / sizeof kDescriptors[0];

// Calls of init not yet undone by deinit; the factory answers only while positive.
std::mutex g_initLock;
int32_t g_initCount = 0;
std::atomic<bool> g_ready{false};

uint32_t CLAP_ABI GetPluginCount(const clap::PluginFactory* factory) noexcept;
const clap::PluginDescriptor* CLAP_ABI GetPluginDescriptor(const clap::PluginFactory* factory,
                                                           uint32_t index) noexcept;
const clap::Plugin* CLAP_ABI CreatePlugin(const clap::PluginFactory* factory,
                                          const clap::Host* host, const char* pluginId) noexcept;

const clap::PluginFactory kFactory = {GetPluginCount, GetPluginDescriptor, CreatePlugin};

bool Ready(const clap::PluginFactory* factory) {
  return factory == &kFactory && g_ready.load(std::memory_order_acquire);
}

uint32_t CLAP_ABI GetPluginCount(const clap::PluginFactory* factory) noexcept {
  return Ready(factory) ? kPluginCount : 0u;
}

const clap::PluginDescriptor* CLAP_ABI GetPluginDescriptor(const clap::PluginFactory* factory,
                                                           uint32_t index) noexcept {
  return (Ready(factory) && index < kPluginCount) ? &kDescriptors[index] : nullptr;
}

// Null for an unknown id, a host record that is missing or of an incompatible version,
// or when memory runs out. The host is not called.
const clap::Plugin* CLAP_ABI CreatePlugin(const clap::PluginFactory* factory,
                                          const clap::Host* host, const char* pluginId) noexcept {
  if (!Ready(factory) || host == nullptr || pluginId == nullptr ||
      !clap::IsCompatible(host->clapVersion)) {
    return nullptr;
  }
  for (uint32_t i = 0; i < kPluginCount; ++i) {
    if (std::strcmp(pluginId, kDescriptors[i].id) == 0) {
      return NewClapPlugin(&kDescriptors[i], host, kChannels[i]);
    }
  }
  return nullptr;
}

// Any thread, never concurrently with another call into the file. Counted: repeated
// calls are allowed, the last deinit undoes the first init. Nothing to load; the path is
// not read.
bool CLAP_ABI EntryInit(const char* pluginPath) noexcept {
  (void)pluginPath;
  const std::lock_guard<std::mutex> guard(g_initLock);
  ++g_initCount;
  g_ready.store(true, std::memory_order_release);
  return true;
}

void CLAP_ABI EntryDeinit() noexcept {
  const std::lock_guard<std::mutex> guard(g_initLock);
  if (g_initCount > 0 && --g_initCount == 0) {
    g_ready.store(false, std::memory_order_release);
  }
}

// Thread-safe. Null for an unknown id and before init.
const void* CLAP_ABI EntryGetFactory(const char* factoryId) noexcept {
  if (factoryId == nullptr || !g_ready.load(std::memory_order_acquire) ||
      std::strcmp(factoryId, clap::kPluginFactoryId) != 0) {
    return nullptr;
  }
  return &kFactory;
}

}  // namespace

extern "C" CLAP_EXPORT const clap::PluginEntry clap_entry = {clap::kVersion, EntryInit, EntryDeinit,
                                                             EntryGetFactory};
