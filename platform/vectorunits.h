// The processor's vector units, for code that picks its widest form at run
// time: V350_X86_VECTORS is 1 where the x86 intrinsics and the checks below
// exist. A function using AVX-512 or AVX2 intrinsics carries
// __attribute__((target("avx512f"))) or target("avx2") and runs only when
// the check says so.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define V350_X86_VECTORS 1
// GCC 12 takes the AVX-512 intrinsics' deliberately undefined start values
// for uninitialised reads.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline bool CpuHasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
inline bool CpuHasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}
// AVX-512 with byte and word lanes and the narrower forms (masked byte
// loads).
inline bool CpuHasAvx512Bw() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
}
// AVX-512 byte permutes (VBMI) besides the above.
inline bool CpuHasAvx512Vbmi() {
  static const bool has = CpuHasAvx512Bw() && __builtin_cpu_supports("avx512vbmi");
  return has;
}
// And 8-bit dot products (VNNI).
inline bool CpuHasAvx512Dot() {
  static const bool has = CpuHasAvx512Vbmi() && __builtin_cpu_supports("avx512vnni");
  return has;
}
inline bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
#define V350_X86_VECTORS 0
#endif
