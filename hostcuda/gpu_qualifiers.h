// Deprecated: the function-space qualifiers are <gpu/gpu_qualifiers.h>'s OCC_HOST_DEVICE,
// OCC_DEVICE and OCC_KERNEL. This header includes it and keeps the former GPU_ names for one
// release. Define OCC_NO_DEPRECATION_MESSAGES to silence the message.
#pragma once

#if !defined(OCC_NO_DEPRECATION_MESSAGES)
#pragma message("<hostcuda/gpu_qualifiers.h> is deprecated: include <gpu/gpu_qualifiers.h> and use the OCC_ macros")
#endif

#include "gpu/gpu_qualifiers.h"

#define GPU_HOST_DEVICE OCC_HOST_DEVICE
#define GPU_DEVICE OCC_DEVICE
#define GPU_KERNEL OCC_KERNEL
