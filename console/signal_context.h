#pragma once

#include <cstdint>

// The machine state a signal handler with SA_SIGINFO is given (its third argument).

// The address of the instruction the signal interrupted, or 0 where this build cannot read it
// (the portable form): the caller then finds it by unwinding to the interrupted frame.
uintptr_t signal_context_ip(const void* context);

// The stack pointer at that instruction, or 0 where this build cannot read it.
uintptr_t signal_context_sp(const void* context);

// True when the bytes just before code end a call instruction, so that code may be a call's
// return address; the signal_context_call_reach bytes before code are readable. The portable
// form cannot tell and says true.
bool signal_context_after_call(const uint8_t* code);
constexpr int signal_context_call_reach = 8;
