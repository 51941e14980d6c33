// The floating-point environment, per processor (see platform.h).

#include "float_traps.h"

#include <cfenv>

#include "platform.h"

#if defined(PLATFORM_X86_64)
#include <fpu_control.h>
#endif

void float_traps_enable() {
#if defined(PLATFORM_X86_64)
    // x87: extended precision, round to nearest, every exception masked; then the flags cleared
    // and the three that stop the program unmasked, in the x87 and the SSE unit alike.
    fpu_control_t cw = _FPU_EXTENDED | _FPU_RC_NEAREST | _FPU_MASK_IM | _FPU_MASK_DM |
                       _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
    _FPU_SETCW(cw);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#elif defined(PLATFORM_AARCH64)
    // No 80-bit type here: ExtReal is the software type, which finds its own faults. Nothing is
    // trapped; the hardware's rounding is set to nearest all the same.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
#else
    // The precision is the processor's default; traps where the C library can ask for them.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
#if defined(__GLIBC__)
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
#endif
}
