// windows.h as every Windows-only source of the programs includes it: without the rarely used
// parts, without the min and max macros that break std::min and std::max, and without the
// macros that would rename functions of ours (ReplaceFile in base/files.h, imaging's LoadImage).
// Include it inside `#ifdef _WIN32` only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef ReplaceFile
#undef LoadImage
