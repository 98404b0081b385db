#pragma once

#include <cstdint>

/// A counter-based generator (Philox4x32 with ten rounds): four random words that
/// depend only on the counter and the key, so that a number drawn for one agent at
/// one step is the same whichever thread draws it and whatever was drawn before.
struct CounterRandom {
    std::uint32_t word[4];
};

inline CounterRandom counterRandom(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                                   std::uint32_t k0, std::uint32_t k1)
{
    std::uint32_t c[4] = {c0, c1, c2, c3};
    for (int round = 0; round < 10; ++round) {
        if (round > 0) {
            k0 += 0x9E3779B9u;
            k1 += 0xBB67AE85u;
        }
        const std::uint64_t p0 = std::uint64_t(0xD2511F53u) * c[0];
        const std::uint64_t p1 = std::uint64_t(0xCD9E8D57u) * c[2];
        const std::uint32_t hi0 = std::uint32_t(p0 >> 32), lo0 = std::uint32_t(p0);
        const std::uint32_t hi1 = std::uint32_t(p1 >> 32), lo1 = std::uint32_t(p1);
        const std::uint32_t next[4] = {hi1 ^ c[1] ^ k0, lo1, hi0 ^ c[3] ^ k1, lo0};
        for (int i = 0; i < 4; ++i)
            c[i] = next[i];
    }
    return {{c[0], c[1], c[2], c[3]}};
}

/// A uniform double in [0, 1) from the first two words, all 53 bits of it random.
inline double unitInterval(const CounterRandom& r)
{
    const std::uint64_t bits = (std::uint64_t(r.word[0]) << 32) | r.word[1];
    return double(bits >> 11) * 0x1p-53;
}
