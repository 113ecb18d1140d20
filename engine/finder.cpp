#include "finder.h"

#include "rules.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELTRANO_X86 1
#endif

namespace veltrano::detail {
namespace {

#if VELTRANO_X86

std::uint64_t Bits16(__m128i block, __m128i wanted)
{
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
}

ByteMasks ClassifySse2(const char* window)
{
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"'),
                  sq = _mm_set1_epi8('\''), cr = _mm_set1_epi8('\r');
    ByteMasks m;
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * k));
        m.lt |= Bits16(block, lt) << (16 * k);
        m.gt |= Bits16(block, gt) << (16 * k);
        m.dquote |= Bits16(block, dq) << (16 * k);
        m.squote |= Bits16(block, sq) << (16 * k);
        m.cr |= Bits16(block, cr) << (16 * k);
    }
    return m;
}

__attribute__((target("avx2"))) std::uint64_t Bits64(__m256i low, __m256i high, __m256i wanted)
{
    const std::uint32_t l = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    const std::uint32_t h = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return std::uint64_t(l) | (std::uint64_t(h) << 32);
}

__attribute__((target("avx2"))) ByteMasks ClassifyAvx2(const char* window)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
    ByteMasks m;
    m.lt = Bits64(low, high, _mm256_set1_epi8('<'));
    m.gt = Bits64(low, high, _mm256_set1_epi8('>'));
    m.dquote = Bits64(low, high, _mm256_set1_epi8('"'));
    m.squote = Bits64(low, high, _mm256_set1_epi8('\''));
    m.cr = Bits64(low, high, _mm256_set1_epi8('\r'));
    return m;
}

#endif

ByteMasks ClassifyPlain(const char* window)
{
    ByteMasks m;
    for (unsigned k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t(1) << k;
        switch (window[k]) {
        case '<': m.lt |= bit; break;
        case '>': m.gt |= bit; break;
        case '"': m.dquote |= bit; break;
        case '\'': m.squote |= bit; break;
        case '\r': m.cr |= bit; break;
        default: break;
        }
    }
    return m;
}

}  // namespace

ClassifyFunction SelectClassify()
{
#if VELTRANO_X86
    static const ClassifyFunction chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &ClassifyAvx2 : &ClassifySse2;
    }();
    return chosen;
#else
    return &ClassifyPlain;
#endif
}

Classifications AvailableClassifications()
{
    Classifications all{{&ClassifyPlain}, 1};
#if VELTRANO_X86
    __builtin_cpu_init();
    all.functions[all.count++] = &ClassifySse2;
    if (__builtin_cpu_supports("avx2"))
        all.functions[all.count++] = &ClassifyAvx2;
#endif
    return all;
}

std::size_t FindUnsafeUnquoted(const char* p, std::size_t from, std::size_t n)
{
#if VELTRANO_X86
    for (; n - from >= 16; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        __m128i unsafe = _mm_setzero_si128();
        for (const char c : rules::UnsafeUnquotedBytes)
            unsafe = _mm_or_si128(unsafe, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
        if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(unsafe)))
            return from + static_cast<unsigned>(__builtin_ctz(bits));
    }
#endif
    while (from < n && rules::IsSafeUnquotedByte(static_cast<unsigned char>(p[from])))
        ++from;
    return from;
}

void ByteFinder::LoadEnd(std::size_t at)
{
    // The end of the page, padded with bytes the scan never stops at.
    char window[64] = {};
    std::memcpy(window, p_ + at, n_ - at);
    masks_ = classify_(window);
}

}  // namespace veltrano::detail
