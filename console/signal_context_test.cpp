#include "signal_context.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform.h"
#include "program_run.h"
#include "stop.h"

namespace {

sigjmp_buf back;
uintptr_t seen_ip = 0;
uintptr_t seen_sp = 0;

void on_segv(int, siginfo_t*, void* context) {
    seen_ip = signal_context_ip(context);
    seen_sp = signal_context_sp(context);
    siglongjmp(back, 1);
}

// A load that faults, in a frame whose stack holds local; its address is stored first (both
// accesses volatile, so kept in that order).
__attribute__((noinline)) int load_from(volatile int* p, volatile uintptr_t* stack_near) {
    volatile int local = 0;
    *stack_near = reinterpret_cast<uintptr_t>(&local);
    return *p + local;
}

// The pointers of a fault's context: the instruction inside the program's own code, the stack
// at the faulting frame's variables. The portable form knows neither.
TEST(SignalContext, PointersOfAFaultInTheProgram) {
    ProgramRun run = run_in_child("", [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = on_segv;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, nullptr);
        static volatile uintptr_t stack_near = 0;
        // A page that may not be read: the load faults without being undefined behaviour.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) _exit(2);
        if (sigsetjmp(back, 1) == 0) load_from(static_cast<volatile int*>(page), &stack_near);
        child_note("ip " + std::to_string(seen_ip) + " sp " + std::to_string(seen_sp) + " local " +
                   std::to_string(stack_near));
#if defined(PLATFORM_PORTABLE)
        bool right = seen_ip == 0 && seen_sp == 0;
#else
        // A leaf frame may keep its variables just below the stack pointer (x86-64's red zone).
        uintptr_t apart = seen_sp > stack_near ? seen_sp - stack_near : stack_near - seen_sp;
        bool right = stop_place_in_program(reinterpret_cast<const void*>(seen_ip)) && apart < 4096;
#endif
        _exit(right ? 0 : 1);
    });
    EXPECT_EQ(run.status, 0) << run.err;
}

} // namespace
