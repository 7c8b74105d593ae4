// Random.h: the world's seeded generator (PCG32, O'Neill's XSH-RR output on a 64-bit LCG).
//
// Contract: the same seed gives the same sequence on every machine; integer only.
// `range(min, max)` is uniform over [min, max], both included (bounds given in either order),
// without modulo bias.
#pragma once

#include <cstdint>

namespace nx {

class Random {
public:
    Random() { seed(0); }

    void seed(int32_t s) {
        mState = 0;
        mInc = (static_cast<uint64_t>(static_cast<uint32_t>(s)) << 1) | 1U;
        next();
        mState += 0x853C49E6748FEA9BULL ^ static_cast<uint64_t>(static_cast<uint32_t>(s));
        next();
    }

    uint32_t next() {
        const uint64_t old = mState;
        mState = old * 6364136223846793005ULL + mInc;
        const auto xorshifted = static_cast<uint32_t>(((old >> 18U) ^ old) >> 27U);
        const auto rot = static_cast<uint32_t>(old >> 59U);
        return (xorshifted >> rot) | (xorshifted << ((32U - rot) & 31U));
    }

    int32_t range(int32_t a, int32_t b) {
        if (a > b) {
            const int32_t t = a;
            a = b;
            b = t;
        }
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a) + 1;  // 1 .. 2^32
        if (span == (uint64_t{1} << 32)) return static_cast<int32_t>(next());
        // Rejection of the top partial bucket keeps every value equally likely.
        const uint64_t limit = ((uint64_t{1} << 32) / span) * span;
        uint64_t r = 0;
        do {
            r = next();
        } while (r >= limit);
        return static_cast<int32_t>(static_cast<int64_t>(a) + static_cast<int64_t>(r % span));
    }

    uint64_t state() const { return mState; }
    uint64_t increment() const { return mInc; }

private:
    uint64_t mState = 0;
    uint64_t mInc = 1;
};

}  // namespace nx
