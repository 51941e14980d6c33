// The instruction and stack pointers of a signal context and the shape of a call, per processor
// (see platform.h).

#include "signal_context.h"

#include "platform.h"

#include <cstring>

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

#if defined(PLATFORM_X86_64)

namespace {

// The length of an indirect call FF /2 whose ModRM byte is modrm.
int indirect_call_length(uint8_t modrm, uint8_t sib) {
    int mod = modrm >> 6;
    int rm = modrm & 7;
    if (mod == 3) return 2;
    int length = 2 + (rm == 4 ? 1 : 0);
    if (mod == 1) return length + 1;
    if (mod == 2) return length + 4;
    if (rm == 5) return 6;                            // RIP-relative
    if (rm == 4 && (sib & 7) == 5) return length + 4; // SIB without a base: disp32
    return length;
}

} // namespace

// E8 rel32, or FF /2 with its ModRM forms (a REX prefix before it changes nothing of its length
// behind the prefix).
bool signal_context_after_call(const uint8_t* code) {
    if (code[-5] == 0xE8) return true;
    for (int length = 2; length <= 7; ++length) {
        const uint8_t* call = code - length;
        if (call[0] != 0xFF || ((call[1] >> 3) & 7) != 2) continue;
        if (indirect_call_length(call[1], length > 2 ? call[2] : 0) == length) return true;
    }
    return false;
}

#elif defined(PLATFORM_AARCH64)

// BL imm26, or BLR Xn.
bool signal_context_after_call(const uint8_t* code) {
    uint32_t instruction;
    std::memcpy(&instruction, code - 4, sizeof instruction);
    return (instruction & 0xFC000000u) == 0x94000000u || (instruction & 0xFFFFFC1Fu) == 0xD63F0000u;
}

#else

bool signal_context_after_call(const uint8_t*) {
    return true;
}

#endif
