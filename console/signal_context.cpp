// The instruction and stack pointers of a signal context, per processor (see platform.h).

#include "signal_context.h"

#include "platform.h"

#if !defined(PLATFORM_PORTABLE)
#include <ucontext.h>
#endif

uintptr_t signal_context_ip(const void* context) {
#if defined(PLATFORM_X86_64)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(PLATFORM_AARCH64)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

uintptr_t signal_context_sp(const void* context) {
#if defined(PLATFORM_X86_64)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(PLATFORM_AARCH64)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)context;
    return 0;
#endif
}
