// The 64-byte scan for 13 and 26, per processor (see platform.h): SSE2 on x86-64, NEON on
// aarch64, the plain loop elsewhere.

#include "line_scan.h"

#include "platform.h"

#if defined(PLATFORM_X86_64)
#include <emmintrin.h>
#elif defined(PLATFORM_AARCH64)
#include <arm_neon.h>
#endif

namespace {

constexpr uint8_t byte_cr = 13;
constexpr uint8_t byte_eof = 26;

} // namespace

uint64_t line_scan_terminators_plain(const uint8_t* bytes) {
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (bytes[i] == byte_cr || bytes[i] == byte_eof) mask |= uint64_t{1} << i;
    return mask;
}

#if defined(PLATFORM_X86_64)

uint64_t line_scan_terminators(const uint8_t* bytes) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(byte_cr));
    const __m128i eof = _mm_set1_epi8(static_cast<char>(byte_eof));
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        unsigned hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, eof))));
        mask |= static_cast<uint64_t>(hits) << (16 * k);
    }
    return mask;
}

#elif defined(PLATFORM_AARCH64)

namespace {

// 0xFF where a byte of the 16 at bytes is 13 or 26, else 0, each kept as the bit of its place
// among 8: byte j holds 1 << (j % 8).
uint8x16_t weighted_terminators(const uint8_t* bytes) {
    static const uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t v = vld1q_u8(bytes);
    uint8x16_t hits = vorrq_u8(vceqq_u8(v, vdupq_n_u8(byte_cr)), vceqq_u8(v, vdupq_n_u8(byte_eof)));
    return vandq_u8(hits, vld1q_u8(weights));
}

} // namespace

uint64_t line_scan_terminators(const uint8_t* bytes) {
    // Three rounds of pairwise sums add each run of 8 weighted bytes into one byte of the mask,
    // in the order of the bytes.
    uint8x16_t a = vpaddq_u8(weighted_terminators(bytes), weighted_terminators(bytes + 16));
    uint8x16_t b = vpaddq_u8(weighted_terminators(bytes + 32), weighted_terminators(bytes + 48));
    uint8x16_t c = vpaddq_u8(a, b);
    uint8x16_t d = vpaddq_u8(c, c);
    return vgetq_lane_u64(vreinterpretq_u64_u8(d), 0);
}

#else

uint64_t line_scan_terminators(const uint8_t* bytes) {
    return line_scan_terminators_plain(bytes);
}

#endif
