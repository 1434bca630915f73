// Deprecated: the portability header is <gpu/gpu.h>, and its macros are OCC_HOST_DEVICE,
// OCC_DEVICE, OCC_KERNEL and OCC_HOST_BACKEND. This header includes it and keeps the former
// GPU_ names for one release. Define OCC_NO_DEPRECATION_MESSAGES to silence the message.
#pragma once

#if !defined(OCC_NO_DEPRECATION_MESSAGES)
#pragma message("<hostcuda/gpu.h> is deprecated: include <gpu/gpu.h> and use the OCC_ macros")
#endif

#include "gpu/gpu.h"

#define GPU_HOST_DEVICE OCC_HOST_DEVICE
#define GPU_DEVICE OCC_DEVICE
#define GPU_KERNEL OCC_KERNEL
#define GPU_HOST_BACKEND OCC_HOST_BACKEND
#define GPU_EXPORT extern "C" __attribute__((visibility("default")))
