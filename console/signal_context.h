#pragma once

#include <cstdint>

// The machine state a signal handler with SA_SIGINFO is given (its third argument).

// The address of the instruction the signal interrupted, or 0 where this build cannot read it
// (the portable form): the caller then finds it by unwinding to the interrupted frame.
uintptr_t signal_context_ip(const void* context);

// The stack pointer at that instruction, or 0 where this build cannot read it.
uintptr_t signal_context_sp(const void* context);
