// SPDX-License-Identifier: MIT
#pragma once

#include "Vst3Base.h"

// A new plug-in object asked for the interface iid: on success *obj holds the one
// reference the caller owns and the result is kResultOk; for an interface the object
// does not answer *obj is null and the result kNoInterface; kOutOfMemory when memory
// runs out. Any thread; no host call.
vst3::tresult CreateVst3Limiter(const void* iid, void** obj);
