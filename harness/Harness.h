// A minimal headless FFGL host: a real GL 4.1 core context without a display
// (on Windows, WGL on a hidden window), a plug-in loaded with dlopen
// (LoadLibrary) and driven only through plugMain, input
// textures made from pixel arrays, a host framebuffer and readback. Tests,
// benchmarks and tools use this; it is the only code that knows how to be a
// host.
//
// Each part has its own header; this one brings them all.
#pragma once

#include "harness/GLContext.h"
#include "harness/GLState.h"
#include "harness/HostFramebuffer.h"
#include "harness/InputTexture.h"
#include "harness/Pixels.h"
#include "harness/Plugin.h"
