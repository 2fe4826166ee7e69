#pragma once
// Vector types of the sharpen loops (the compiler's vector extension) and
// the narrowing of clamped values 0..255 from 32-bit lanes to bytes, which
// the compiler would otherwise do lane by lane.

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace enhance_detail {

typedef int16_t Shorts4 __attribute__((vector_size(8)));
typedef int16_t Shorts8 __attribute__((vector_size(16)));
typedef int16_t Shorts16 __attribute__((vector_size(32)));
typedef int16_t Shorts32 __attribute__((vector_size(64)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef int32_t Ints16 __attribute__((vector_size(64)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats16 __attribute__((vector_size(64)));

// Loads and stores of vectors at any address (element alignment only).
template <typename V>
struct Unaligned;
#define QV_UNALIGNED(V, E, BYTES)                                                      \
  template <>                                                                          \
  struct Unaligned<V> {                                                                \
    typedef E type __attribute__((vector_size(BYTES), aligned(sizeof(E)), may_alias)); \
  };
QV_UNALIGNED(Shorts8, int16_t, 16)
QV_UNALIGNED(Shorts16, int16_t, 32)
QV_UNALIGNED(Shorts32, int16_t, 64)
QV_UNALIGNED(Floats4, float, 16)
QV_UNALIGNED(Floats8, float, 32)
QV_UNALIGNED(Floats16, float, 64)
#undef QV_UNALIGNED

#define QV_LOAD(V, pointer) (*reinterpret_cast<const typename Unaligned<V>::type*>(pointer))
#define QV_STORE(V, pointer) (*reinterpret_cast<typename Unaligned<V>::type*>(pointer))

#if defined(__x86_64__)
// Functions compiled for AVX2 or AVX-512 beside the baseline ones. A function
// that takes or returns a vector wider than 128 bits by value must carry the
// same target as its callers (the vector is passed differently without it);
// the row templates without a target therefore hand vectors to StoreBytes by
// reference. GCC needs to be told to use 512-bit vectors where it vectorises
// by itself; clang sizes them from the vector types the function uses.
#define QV_TARGET_AVX2 __attribute__((target("avx2")))
#if defined(__clang__)
#define QV_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl"), min_vector_width(512)))
#else
#define QV_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,prefer-vector-width=512")))
#endif

// Stores the lanes (each 0..255) as bytes.
inline void StoreBytes(uint8_t* out, const Ints4& v) {
  const __m128i words = _mm_packs_epi32(reinterpret_cast<__m128i>(v), reinterpret_cast<__m128i>(v));
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(out, &bytes, 4);
}

QV_TARGET_AVX2 inline void StoreBytes(uint8_t* out, const Ints8& v) {
  const __m256i all = reinterpret_cast<__m256i>(v);
  const __m128i words =
      _mm_packs_epi32(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

QV_TARGET_AVX512 inline void StoreBytes(uint8_t* out, const Ints16& v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm512_maskz_cvtepi32_epi8(0xFFFF, reinterpret_cast<__m512i>(v)));
}
#else
template <typename I>
inline void StoreBytes(uint8_t* out, const I& v) {
  for (unsigned i = 0; i < sizeof(I) / 4; ++i) out[i] = static_cast<uint8_t>(v[i]);
}
#endif

}  // namespace enhance_detail
