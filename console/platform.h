#pragma once

// Which form of the processor-specific pieces this build uses: the x86-64 one, the aarch64 one,
// or, on any other processor or when SUITE_PORTABLE_PLATFORM is defined (the CMake option
// SUITE_PORTABLE), the portable one. Each piece has its own small header and source.
#if !defined(SUITE_PORTABLE_PLATFORM) && defined(__x86_64__)
#define PLATFORM_X86_64 1
#elif !defined(SUITE_PORTABLE_PLATFORM) && defined(__aarch64__)
#define PLATFORM_AARCH64 1
#else
#define PLATFORM_PORTABLE 1
#endif
