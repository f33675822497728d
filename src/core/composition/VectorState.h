#pragma once

// Some of Qt's AVX2 routines (QImage::fill and the raster engine's solid
// fills among them) return with the upper halves of the YMM registers in
// use. Until a vzeroupper, every legacy SSE instruction the thread runs
// then waits on that state: Qt's SSE4 smooth scaling, bilinear turns and
// blends ran up to five times slower after a fill on the same thread. Called
// before such work, this puts the registers back in the clean state; it
// changes no pixel and costs a cycle.
namespace vectorstate {

#if defined(__x86_64__) || defined(__i386__)
inline bool hasAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

inline void clearUpperHalves() {
    if (hasAvx()) asm volatile("vzeroupper" ::: "memory");
}
#else
inline void clearUpperHalves() {}
#endif

}  // namespace vectorstate
