#include "ImpulseAnalysis.h"

namespace qeltest
{
    double estimateReverbTime (const float* samples, int numSamples, double sampleRate)
    {
        std::vector<double> decay ((size_t) numSamples + 1, 0.0);
        for (int i = numSamples; --i >= 0;)
            decay[(size_t) i] = decay[(size_t) i + 1] + (double) samples[i] * samples[i];

        if (decay[0] <= 0.0)
            return -1.0;

        auto timeAt = [&] (double decibels) -> double
        {
            auto level = decay[0] * std::pow (10.0, decibels / 10.0);
            for (int i = 0; i < numSamples; ++i)
                if (decay[(size_t) i] <= level)
                    return i / sampleRate;
            return -1.0;
        };

        auto start = timeAt (-5.0), end = timeAt (-25.0);
        return (start < 0.0 || end < 0.0) ? -1.0 : 3.0 * (end - start);
    }

    double correlation (const float* a, const float* b, int start, int end)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = start; i < end; ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }
        return (aa > 0.0 && bb > 0.0) ? ab / std::sqrt (aa * bb) : 0.0;
    }

    int findOnset (const float* samples, int numSamples, float fractionOfPeak)
    {
        float peak = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            peak = jmax (peak, std::abs (samples[i]));

        for (int i = 0; i < numSamples; ++i)
            if (std::abs (samples[i]) >= peak * fractionOfPeak)
                return i;
        return -1;
    }
}
