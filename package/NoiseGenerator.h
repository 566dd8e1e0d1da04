#pragma once

#include "platform/JuceHeader.h"

/** A small deterministic noise source (splitmix64). The package's impulses
    must come out bit-identical on every build, so we don't use the standard
    library's distributions, whose output differs between implementations. */
class NoiseGenerator
{
public:
    explicit NoiseGenerator (uint64 seed) noexcept : state (seed) {}

    uint64 nextBits() noexcept
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [-1, 1). */
    double nextUniform() noexcept
    {
        return (double) (nextBits() >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

    /** Roughly Gaussian with unit variance: the sum of four uniforms. */
    double nextGaussian() noexcept
    {
        auto sum = nextUniform() + nextUniform() + nextUniform() + nextUniform();
        return sum * 0.8660254037844386; // sqrt (3 / 4): four uniforms have variance 4/3
    }

    /** A seed derived from a text (FNV-1a over its UTF-8 bytes). */
    static uint64 seedFromText (const String& text) noexcept
    {
        uint64 hash = 0xcbf29ce484222325ull;
        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
            hash = (hash ^ (uint8) *p) * 0x100000001b3ull;
        return hash;
    }

private:
    uint64 state;
};
