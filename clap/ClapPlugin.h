// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "ClapRecords.h"

// A new plug-in instance for the host: its record, whose functions and extension tables
// (audio-ports, params, latency, state, tail) translate to a TClapLimiter. Null when
// memory runs out. No host call is made. The record's destroy frees the instance.
const clap::Plugin* NewClapPlugin(const clap::PluginDescriptor* descriptor, const clap::Host* host,
                                  int32_t channelCount) noexcept;
