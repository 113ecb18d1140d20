#include "finder.h"

#include "rules.h"

#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELTRANO_X86 1
#endif

namespace veltrano::detail {
namespace {

// What the notable filter asks of two bytes in a row, letters in any case:
// each bit is one pair, set in the class of its first byte and in that of its
// second, so that the two classes share a bit exactly when the pair is one of these.
enum PairBit : std::uint8_t {
    PairSc = 1,      // script
    PairSt = 2,      // strong, style; and "st" in listing
    PairTeTi = 4,    // textarea, title
    PairXm = 8,      // xmp
    PairPr = 16,     // pre
    PairLi = 32,     // listing, with "st" two bytes on
    PairEm = 64,     // em
    PairBang = 128,  // "!-", perhaps a comment
};
constexpr std::uint8_t NamePairs = PairSc | PairSt | PairTeTi | PairXm | PairPr | PairEm | PairBang;

// The classes by the low and the high half of a byte. Within the letters of one
// high half (4 and 6 hold a to o, 5 and 7 hold p to z) the low half names one
// letter in each case, and "!" and "-" are the only bytes of high half 2 with
// their low halves, so the two lookups together are exact.
constexpr std::uint8_t FirstByLow[16] = {PairPr, PairBang, 0, PairSc | PairSt, PairTeTi, PairEm, 0, 0, PairXm, 0, 0, 0, PairLi, 0, 0, 0};
constexpr std::uint8_t FirstAtoO = PairLi | PairEm;
constexpr std::uint8_t FirstPtoZ = PairPr | PairSc | PairSt | PairTeTi | PairXm;
constexpr std::uint8_t FirstByHigh[16] = {0, 0, PairBang, 0, FirstAtoO, FirstPtoZ, FirstAtoO, FirstPtoZ, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t SecondByLow[16] = {0, 0, PairPr, PairSc, PairSt, PairTeTi, 0, 0, 0, PairTeTi | PairLi, 0, 0, 0, PairXm | PairEm | PairBang, 0, 0};
constexpr std::uint8_t SecondAtoO = PairSc | PairTeTi | PairLi | PairXm | PairEm;  // c, e, i, m
constexpr std::uint8_t SecondPtoZ = PairSt | PairPr;                              // t, r
constexpr std::uint8_t SecondByHigh[16] = {0, 0, PairBang, 0, SecondAtoO, SecondPtoZ, SecondAtoO, SecondPtoZ, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr std::uint8_t FirstClass(unsigned char c) { return FirstByLow[c & 15] & FirstByHigh[c >> 4]; }
constexpr std::uint8_t SecondClass(unsigned char c) { return SecondByLow[c & 15] & SecondByHigh[c >> 4]; }
static_assert(FirstClass('s') == (PairSc | PairSt) && FirstClass('S') == (PairSc | PairSt) && FirstClass('c') == 0);
static_assert(SecondClass('m') == (PairXm | PairEm) && SecondClass('}') == 0 && SecondClass('y') == 0);
static_assert((FirstClass('!') & SecondClass('-')) == PairBang && FirstClass('1') == 0 && SecondClass('=') == 0);

// One bit a byte for each question a classification answers byte by byte;
// `Combine` makes the masks from them. Bit k of a "next" mask is about byte
// k+1, and pair masks are about the two bytes from k+1.
struct ByteBits {
    std::uint64_t lt = 0, gt = 0, dquote = 0, squote = 0, lf = 0;
    std::uint64_t cr = 0, blank = ~std::uint64_t(0);  // every byte, for a classification that does not look
    std::uint64_t codeNext = 0, letterNext = 0;  // "?" or "%"; an ASCII letter
    std::uint64_t namePair = 0;  // a pair of NamePairs
    std::uint64_t liPair = 0;    // "li"
    std::uint64_t stPair = 0;    // "st"
};

ByteMasks Combine(const ByteBits& b)
{
    ByteMasks m;
    m.lt = b.lt;
    m.gt = b.gt;
    m.dquote = b.dquote;
    m.squote = b.squote;
    m.lf = b.lf;
    m.tagOpen = b.lt & b.letterNext;
    // A pair right after the "<", or one byte on (after "</"); "li" with "st" two bytes on.
    const std::uint64_t listing = b.liPair & (b.stPair >> 2);
    constexpr std::uint64_t LastThree = std::uint64_t(7) << 61;  // their letters lie past the window
    m.notable = b.lt & (b.namePair | (b.namePair >> 1) | listing | (listing >> 1) | b.codeNext | LastThree);
    // The byte before the break is a blank, or its CR is and the byte before
    // that one is; the bytes before the first and after the last lie outside.
    const std::uint64_t blankBefore = (b.blank << 1) | ((b.cr << 1) & (b.blank << 2));
    const std::uint64_t unseenBefore = 1 | ((b.cr & 1) << 1);
    m.busyBreak = b.lf & (blankBefore | unseenBefore | ~(b.lt >> 1));
    return m;
}

#if VELTRANO_X86

inline std::uint64_t Bits16(__m128i matches) { return static_cast<std::uint32_t>(_mm_movemask_epi8(matches)); }
inline __m128i Is16(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// The pair class of 16 bytes, one letter at a time: SSE2 has no byte shuffle.
// Setting bit 0x20 folds nothing but a letter's upper case onto its lower case.
__m128i PairClass16(__m128i first, __m128i second)
{
    static constexpr char firstBytes[] = "stxple!";
    static constexpr char secondBytes[] = "cteimr-";
    static constexpr std::uint8_t firstBits[] = {PairSc | PairSt, PairTeTi, PairXm, PairPr, PairLi, PairEm, PairBang};
    static constexpr std::uint8_t secondBits[] = {PairSc, PairSt, PairTeTi, PairTeTi | PairLi, PairXm | PairEm, PairPr, PairBang};
    const __m128i fold = _mm_set1_epi8(0x20);
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (unsigned k = 0; k < 6; ++k) {
        a = _mm_or_si128(a, _mm_and_si128(Is16(_mm_or_si128(first, fold), firstBytes[k]), _mm_set1_epi8(char(firstBits[k]))));
        b = _mm_or_si128(b, _mm_and_si128(Is16(_mm_or_si128(second, fold), secondBytes[k]), _mm_set1_epi8(char(secondBits[k]))));
    }
    a = _mm_or_si128(a, _mm_and_si128(Is16(first, '!'), _mm_set1_epi8(char(PairBang))));
    b = _mm_or_si128(b, _mm_and_si128(Is16(second, '-'), _mm_set1_epi8(char(PairBang))));
    return _mm_and_si128(a, b);
}

template <bool Blanks>
ByteMasks ClassifySse2(const char* window)
{
    ByteBits b;
    if (Blanks)
        b.blank = 0;
    const __m128i zero = _mm_setzero_si128();
    for (unsigned k = 0; k < 4; ++k) {
        const char* at = window + 16 * k;
        const unsigned shift = 16 * k;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
        b.lt |= Bits16(Is16(here, '<')) << shift;
        b.gt |= Bits16(Is16(here, '>')) << shift;
        b.dquote |= Bits16(Is16(here, '"')) << shift;
        b.squote |= Bits16(Is16(here, '\'')) << shift;
        b.lf |= Bits16(Is16(here, '\n')) << shift;
        if (Blanks) {
            b.cr |= Bits16(Is16(here, '\r')) << shift;
            b.blank |= Bits16(Is16(here, ' ')) << shift;
        }
        b.codeNext |= Bits16(_mm_or_si128(Is16(next, '?'), Is16(next, '%'))) << shift;
        const __m128i fromA = _mm_sub_epi8(_mm_or_si128(next, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        b.letterNext |= Bits16(_mm_cmpeq_epi8(_mm_min_epu8(fromA, _mm_set1_epi8(25)), fromA)) << shift;
        const __m128i pair = PairClass16(next, after);
        auto any = [&](std::uint8_t bits) {
            return (~Bits16(_mm_cmpeq_epi8(_mm_and_si128(pair, _mm_set1_epi8(char(bits))), zero)) & 0xFFFF) << shift;
        };
        b.namePair |= any(NamePairs);
        b.liPair |= any(PairLi);
        b.stPair |= any(PairSt);
    }
    return Combine(b);
}

#define VELTRANO_AVX2 __attribute__((target("avx2"), always_inline)) inline

VELTRANO_AVX2 std::uint64_t Bits64(__m256i low, __m256i high)
{
    return std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(low)))
           | std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

VELTRANO_AVX2 __m256i Is32(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }

VELTRANO_AVX2 __m256i ClassBy(__m256i v, __m256i byLow, __m256i byHigh)
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    return _mm256_and_si256(_mm256_shuffle_epi8(byLow, _mm256_and_si256(v, nibble)),
                            _mm256_shuffle_epi8(byHigh, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

VELTRANO_AVX2 __m256i Table(const std::uint8_t* t)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

VELTRANO_AVX2 __m256i Letters(__m256i v)
{
    const __m256i fromA = _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(fromA, _mm256_set1_epi8(25)), fromA);
}

VELTRANO_AVX2 __m256i Load32(const char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// Bytes where `pair` has none of `bits`.
VELTRANO_AVX2 __m256i NoPair(__m256i pair, std::uint8_t bits)
{
    return _mm256_cmpeq_epi8(_mm256_and_si256(pair, _mm256_set1_epi8(char(bits))), _mm256_setzero_si256());
}

template <bool Blanks>
__attribute__((target("avx2"))) ByteMasks ClassifyAvx2(const char* window)
{
    const __m256i here0 = Load32(window), here1 = Load32(window + 32);
    const __m256i next0 = Load32(window + 1), next1 = Load32(window + 33);
    const __m256i after0 = Load32(window + 2), after1 = Load32(window + 34);
    const __m256i firstLow = Table(FirstByLow), firstHigh = Table(FirstByHigh);
    const __m256i secondLow = Table(SecondByLow), secondHigh = Table(SecondByHigh);
    const __m256i pair0 = _mm256_and_si256(ClassBy(next0, firstLow, firstHigh), ClassBy(after0, secondLow, secondHigh));
    const __m256i pair1 = _mm256_and_si256(ClassBy(next1, firstLow, firstHigh), ClassBy(after1, secondLow, secondHigh));
    ByteBits b;
    b.lt = Bits64(Is32(here0, '<'), Is32(here1, '<'));
    b.gt = Bits64(Is32(here0, '>'), Is32(here1, '>'));
    b.dquote = Bits64(Is32(here0, '"'), Is32(here1, '"'));
    b.squote = Bits64(Is32(here0, '\''), Is32(here1, '\''));
    b.lf = Bits64(Is32(here0, '\n'), Is32(here1, '\n'));
    if (Blanks) {
        b.cr = Bits64(Is32(here0, '\r'), Is32(here1, '\r'));
        b.blank = Bits64(Is32(here0, ' '), Is32(here1, ' '));
    }
    b.codeNext = Bits64(_mm256_or_si256(Is32(next0, '?'), Is32(next0, '%')), _mm256_or_si256(Is32(next1, '?'), Is32(next1, '%')));
    b.letterNext = Bits64(Letters(next0), Letters(next1));
    b.namePair = ~Bits64(NoPair(pair0, NamePairs), NoPair(pair1, NamePairs));
    b.liPair = ~Bits64(NoPair(pair0, PairLi), NoPair(pair1, PairLi));
    b.stPair = ~Bits64(NoPair(pair0, PairSt), NoPair(pair1, PairSt));
    return Combine(b);
}

// The bytes a value without quotes cannot hold, by the halves of a byte: each
// bit stands for a high half, and the low table names that half's bytes.
constexpr std::uint8_t UnsafeHigh0 = 1, UnsafeHigh2 = 2, UnsafeHigh3 = 4, UnsafeHigh6 = 8;
constexpr std::uint8_t UnsafeByLow[16] = {UnsafeHigh2 | UnsafeHigh6, 0, UnsafeHigh2, 0, 0, 0, 0, UnsafeHigh2,
                                          0, UnsafeHigh0, UnsafeHigh0, 0, UnsafeHigh0 | UnsafeHigh3, UnsafeHigh0 | UnsafeHigh3,
                                          UnsafeHigh3, 0};
constexpr std::uint8_t UnsafeByHigh[16] = {UnsafeHigh0, 0, UnsafeHigh2, UnsafeHigh3, 0, 0, UnsafeHigh6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr bool UnsafeTablesMatch = [] {
    for (unsigned c = 0; c < 256; ++c)
        if (((UnsafeByLow[c & 15] & UnsafeByHigh[c >> 4]) != 0) != rules::UnsafeUnquoted[c])
            return false;
    return true;
}();
static_assert(UnsafeTablesMatch);

__attribute__((target("avx2"))) std::uint64_t UnsafeAvx2(const char* window)
{
    const __m256i low = Table(UnsafeByLow), high = Table(UnsafeByHigh);
    return ~Bits64(_mm256_cmpeq_epi8(ClassBy(Load32(window), low, high), _mm256_setzero_si256()),
                   _mm256_cmpeq_epi8(ClassBy(Load32(window + 32), low, high), _mm256_setzero_si256()));
}

std::uint64_t UnsafeSse2(const char* window)
{
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * k));
        __m128i unsafe = _mm_setzero_si128();
        for (const char c : rules::UnsafeUnquotedBytes)
            unsafe = _mm_or_si128(unsafe, Is16(block, c));
        bits |= Bits16(unsafe) << (16 * k);
    }
    return bits;
}

#endif

std::uint64_t UnsafePlain(const char* window)
{
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < 64; ++k)
        bits |= rules::UnsafeUnquoted[static_cast<unsigned char>(window[k])] ? std::uint64_t(1) << k : 0;
    return bits;
}

template <bool Blanks>
ByteMasks ClassifyPlain(const char* window)
{
    ByteBits b;
    if (Blanks)
        b.blank = 0;
    for (unsigned k = 0; k < 64; ++k) {
        const std::uint64_t bit = std::uint64_t(1) << k;
        const unsigned char c = static_cast<unsigned char>(window[k]);
        const unsigned char next = static_cast<unsigned char>(window[k + 1]);
        const std::uint8_t pair = FirstClass(next) & SecondClass(static_cast<unsigned char>(window[k + 2]));
        b.lt |= c == '<' ? bit : 0;
        b.gt |= c == '>' ? bit : 0;
        b.dquote |= c == '"' ? bit : 0;
        b.squote |= c == '\'' ? bit : 0;
        b.lf |= c == '\n' ? bit : 0;
        if (Blanks) {
            b.cr |= c == '\r' ? bit : 0;
            b.blank |= c == rules::Blank ? bit : 0;
        }
        b.codeNext |= next == '?' || next == '%' ? bit : 0;
        b.letterNext |= rules::IsAsciiLetter(next) ? bit : 0;
        b.namePair |= (pair & NamePairs) ? bit : 0;
        b.liPair |= (pair & PairLi) ? bit : 0;
        b.stPair |= (pair & PairSt) ? bit : 0;
    }
    return Combine(b);
}

}  // namespace

#if VELTRANO_X86
namespace {

template <typename Function>
Implementations<Function> Available(Function plain, Function sse2, Function avx2)
{
    Implementations<Function> all{{plain, sse2}, 2};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        all.functions[all.count++] = avx2;
    return all;
}

}  // namespace

Classifications AvailableClassifications(bool blanks)
{
    return blanks ? Available(&ClassifyPlain<true>, &ClassifySse2<true>, &ClassifyAvx2<true>)
                  : Available(&ClassifyPlain<false>, &ClassifySse2<false>, &ClassifyAvx2<false>);
}
UnsafeClassifications AvailableUnsafeClassifications() { return Available(&UnsafePlain, &UnsafeSse2, &UnsafeAvx2); }
#else
Classifications AvailableClassifications(bool blanks)
{
    return {{blanks ? &ClassifyPlain<true> : &ClassifyPlain<false>}, 1};
}
UnsafeClassifications AvailableUnsafeClassifications() { return {{&UnsafePlain}, 1}; }
#endif

ClassifyFunction SelectClassify(bool blanks)
{
    static const Classifications withBlanks = AvailableClassifications(true);
    static const Classifications without = AvailableClassifications(false);
    const Classifications& all = blanks ? withBlanks : without;
    return all.functions[all.count - 1];
}

UnsafeFunction SelectUnsafe()
{
    static const UnsafeClassifications all = AvailableUnsafeClassifications();
    return all.functions[all.count - 1];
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

namespace {

constexpr std::string_view StyleBytes = "\"'\\/<\n\r\f";
constexpr std::array<bool, 256> IsStyleByte = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : StyleBytes)
        t[c] = true;
    return t;
}();

}  // namespace

std::size_t FindStyleByte(const char* p, std::size_t from, std::size_t n)
{
#if VELTRANO_X86
    for (; from < n && n - from >= 16; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        __m128i hits = _mm_setzero_si128();
        for (const char c : StyleBytes)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
        if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits)))
            return from + static_cast<unsigned>(__builtin_ctz(bits));
    }
#endif
    while (from < n && !IsStyleByte[static_cast<unsigned char>(p[from])])
        ++from;
    return from;
}

bool HoldsTemplateByte(const char* p, std::size_t from, std::size_t to, std::size_t n)
{
#if VELTRANO_X86
    for (; from < to && n - from >= 16; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('{')),
                                                       _mm_cmpeq_epi8(block, _mm_set1_epi8('$'))),
                                          _mm_cmpeq_epi8(block, _mm_set1_epi8('%')));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (to - from < 16)
            bits &= (1u << (to - from)) - 1;
        if (bits)
            return true;
    }
#endif
    for (; from < to; ++from)
        if (p[from] == '{' || p[from] == '$' || p[from] == '%')
            return true;
    return false;
}

ByteMasks ByteFinder::ClassifyEnd(std::size_t at) const
{
    // The end of the page, padded with bytes the scan never stops at.
    char window[ClassifyReach] = {};
    if (at < n_)
        std::memcpy(window, p_ + at, n_ - at);
    return classify_(window);
}

std::uint64_t ByteFinder::UnsafeEnd(std::size_t at) const
{
    char window[ClassifyReach] = {};
    if (at < n_)
        std::memcpy(window, p_ + at, n_ - at);
    // The padding is no byte of the page: only the page's own bytes count.
    const std::uint64_t mine = n_ - at >= 64 ? ~std::uint64_t(0) : ~(~std::uint64_t(0) << (n_ - at));
    return unsafe_(window) & mine;
}

}  // namespace veltrano::detail
