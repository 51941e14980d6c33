// The byte table lookup, per processor (see platform.h): AVX2 on x86-64 where the processor
// has it, NEON on aarch64, the plain loop elsewhere.

#include "table_lookup.h"

#include "platform.h"

#if defined(PLATFORM_X86_64)
#include <immintrin.h>
#elif defined(PLATFORM_AARCH64)
#include <arm_neon.h>
#endif

void table_lookup_plain(const uint8_t* table, const uint8_t* in, int len, uint8_t* out) {
    for (int i = 0; i < len; ++i)
        out[i] = table[in[i]];
}

#if defined(PLATFORM_X86_64)

namespace {

// 32 bytes at a time: a byte below 128 stays; a byte of the upper half is looked up in the row
// of 16 that its high four bits choose.
__attribute__((target("avx2"))) void lookup_avx2(const uint8_t* table, const uint8_t* in, int len,
                                                 uint8_t* out) {
    __m256i rows[8];
    for (int k = 0; k < 8; ++k) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 128 + 16 * k));
        rows[k] = _mm256_broadcastsi128_si256(row);
    }
    const __m256i low_bits = _mm256_set1_epi8(0x0F);
    int i = 0;
    for (; i + 32 <= len; i += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i result = bytes;
        if (_mm256_movemask_epi8(bytes) != 0) {
            __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_bits);
            __m256i column = _mm256_and_si256(bytes, low_bits);
            for (int k = 0; k < 8; ++k) {
                __m256i in_row =
                    _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(8 + k)));
                result = _mm256_blendv_epi8(result, _mm256_shuffle_epi8(rows[k], column), in_row);
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
    }
    table_lookup_plain(table, in + i, len - i, out + i);
}

const bool avx2_available = __builtin_cpu_supports("avx2");

} // namespace

void table_lookup(const uint8_t* table, const uint8_t* in, int len, uint8_t* out) {
    if (avx2_available)
        lookup_avx2(table, in, len, out);
    else
        table_lookup_plain(table, in, len, out);
}

#elif defined(PLATFORM_AARCH64)

void table_lookup(const uint8_t* table, const uint8_t* in, int len, uint8_t* out) {
    // The upper half in two quarters of 64 bytes, which TBX looks up in four registers at once;
    // an index past a quarter leaves its byte as it was.
    const uint8x16x4_t third = vld1q_u8_x4(table + 128);
    const uint8x16x4_t fourth = vld1q_u8_x4(table + 192);
    const uint8x16_t offset_third = vdupq_n_u8(128);
    const uint8x16_t offset_fourth = vdupq_n_u8(192);
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        uint8x16_t bytes = vld1q_u8(in + i);
        uint8x16_t result = vqtbx4q_u8(bytes, third, vsubq_u8(bytes, offset_third));
        result = vqtbx4q_u8(result, fourth, vsubq_u8(bytes, offset_fourth));
        vst1q_u8(out + i, result);
    }
    table_lookup_plain(table, in + i, len - i, out + i);
}

#else

void table_lookup(const uint8_t* table, const uint8_t* in, int len, uint8_t* out) {
    table_lookup_plain(table, in, len, out);
}

#endif
