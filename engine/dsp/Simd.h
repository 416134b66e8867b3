#pragma once

// The one place that decides whether the engine's vector code may use SSE2 (every x86-64 target
// has it). BRELIX_SIMD_SSE2 is 1 with the intrinsics included, 0 otherwise: code keeps a plain
// C++ path for the other processors.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define BRELIX_SIMD_SSE2 1
#else
 #define BRELIX_SIMD_SSE2 0
#endif
