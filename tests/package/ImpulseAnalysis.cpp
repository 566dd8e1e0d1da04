/*
 * Turns the samples of a channel into decay times, clarity, echo density and spectral levels.
 * measureChannel ties the decay measures together: it finds the direct sound once in the
 * unfiltered channel, then filters the channel into octave bands, integrates each band's energy
 * backward and fits lines to the resulting dB curve. The correlation, echo density, window level
 * and spectral functions stand apart from that path and are called on their own. Nothing is kept
 * between calls: the filters are built anew, with empty delays, for each band.
 */
#include "ImpulseAnalysis.h"

namespace qeltest
{
    namespace
    {
        /** A biquad section (direct form I), coefficients normalised by a0. */
        struct Biquad
        {
            double b0, b1, b2, a1, a2;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

            // The delays must shift after y is computed, older value first; otherwise x2 and y2
            // would receive the current sample instead of the previous one.
            double process (double x)
            {
                auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1; x1 = x; y2 = y1; y1 = y;
                return y;
            }
        };

        // Both kinds share the denominator. At 0 Hz the high-pass numerator sums to zero (edge +
        // middle + edge), which blocks DC, while the low-pass has a gain of exactly 1 there. The
        // frequency must lie between 0 and half the sample rate, and q above 0.
        Biquad makeSection (bool highPass, double frequency, double q, double sampleRate)
        {
            auto w0 = MathConstants<double>::twoPi * frequency / sampleRate;
            auto cosW = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
            auto a0 = 1.0 + alpha;
            auto edge = highPass ? (1.0 + cosW) / 2.0 : (1.0 - cosW) / 2.0;
            auto middle = highPass ? -(1.0 + cosW) : 1.0 - cosW;
            return { edge / a0, middle / a0, edge / a0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
        }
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
        // A silent channel would make this 0 / 0, so it counts as uncorrelated.
        return (aa > 0.0 && bb > 0.0) ? ab / std::sqrt (aa * bb) : 0.0;
    }

    int findOnset (const float* samples, int numSamples, float fractionOfPeak)
    {
        float peak = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            peak = jmax (peak, std::abs (samples[i]));

        // In a silent channel the peak is 0 and sample 0 already meets the threshold, so the
        // result is 0; an empty channel gives -1.
        for (int i = 0; i < numSamples; ++i)
            if (std::abs (samples[i]) >= peak * fractionOfPeak)
                return i;
        return -1;
    }

    int findDirectSound (const float* samples, int numSamples)
    {
        return findOnset (samples, numSamples, 0.1f);
    }

    std::vector<double> bandPass (const float* samples, int numSamples, double sampleRate, double lowerEdge, double upperEdge)
    {
        // Each q is 1 / (2 cos a), with a = 22.5 and 67.5 degrees. Their product is 0.7071, which
        // puts each edge at -3 dB.
        const double qs[] { 0.54119610, 1.30656296 }; // the two sections of a 4th-order Butterworth
        std::vector<Biquad> sections;
        for (auto q : qs)
        {
            sections.push_back (makeSection (true, lowerEdge, q, sampleRate));
            sections.push_back (makeSection (false, upperEdge, q, sampleRate));
        }

        std::vector<double> band ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            double value = samples[i];
            // By reference, since each section must carry its delays on to the next sample.
            for (auto& section : sections)
                value = section.process (value);
            band[(size_t) i] = value;
        }
        return band;
    }

    std::vector<double> octaveBand (const float* samples, int numSamples, double sampleRate, double centre)
    {
        return bandPass (samples, numSamples, sampleRate, centre / MathConstants<double>::sqrt2, centre * MathConstants<double>::sqrt2);
    }

    std::vector<double> decayCurve (const std::vector<double>& signal, int start)
    {
        // start must lie within 0 to signal.size(), as the unsigned subtraction would wrap
        // otherwise.
        std::vector<double> curve (signal.size() - (size_t) start);
        double remaining = 0.0;
        // Compares before decrementing, so the body runs from the last index down to start and
        // also ends properly when start is 0.
        for (size_t i = signal.size(); i-- > (size_t) start;)
        {
            remaining += signal[i] * signal[i];
            curve[i - (size_t) start] = remaining;
        }

        auto total = curve.empty() ? 0.0 : curve.front();
        // For the signal 2, 1 the sums are 5 and 1, giving 0 and -6.99 dB. The -400 stands in for
        // the logarithm of zero once no energy remains.
        for (auto& value : curve)
            value = (total > 0.0 && value > 0.0) ? 10.0 * std::log10 (value / total) : -400.0;
        return curve;
    }

    double decayTime (const std::vector<double>& curve, double sampleRate, double fromDb, double toDb)
    {
        double n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
        bool reached = false;

        for (size_t i = 0; i < curve.size(); ++i)
        {
            if (curve[i] > fromDb)
                continue;
            // The remaining energy cannot rise along the curve, so the first value below the range
            // ends the fit.
            if (curve[i] < toDb)
            {
                reached = true;
                break;
            }
            auto t = (double) i / sampleRate;
            n += 1; sumT += t; sumL += curve[i]; sumTT += t * t; sumTL += t * curve[i];
        }

        // Without a value below toDb the line would cover only part of the range, and with fewer
        // than two points it has no slope.
        if (! reached || n < 2)
            return -1.0;

        // The slope is in dB per second, extrapolated to a 60 dB drop: -30 dB/s gives 2 s.
        auto slope = (n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT);
        return slope < 0.0 ? -60.0 / slope : -1.0;
    }

    double clarity (const std::vector<double>& signal, int start, double sampleRate)
    {
        // At 48 kHz the split comes 3840 samples after start, or at the signal's end if that is
        // sooner. A finite result needs energy on both sides of it.
        auto split = jmin (signal.size(), (size_t) start + (size_t) std::lround (0.08 * sampleRate));
        double early = 0.0, late = 0.0;
        for (size_t i = (size_t) start; i < signal.size(); ++i)
            (i < split ? early : late) += signal[i] * signal[i];
        return 10.0 * std::log10 (early / late);
    }

    double energy (const float* samples, int numSamples)
    {
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double) samples[i] * samples[i];
        return sum;
    }

    double echoDensity (const float* samples, int numSamples, int centre, double sampleRate)
    {
        auto half = (int) std::lround (0.01 * sampleRate);
        // Near the channel's ends the window is clipped; dividing by weightSum below makes up for
        // the missing weights.
        auto from = jmax (0, centre - half), to = jmin (numSamples, centre + half + 1);

        std::vector<double> weights;
        double weightSum = 0.0, variance = 0.0;
        for (int i = from; i < to; ++i)
        {
            // Dividing by half + 1 puts the window's zeros one sample outside it, so its outermost
            // samples still count.
            auto w = 0.5 + 0.5 * std::cos (MathConstants<double>::pi * (i - centre) / (half + 1));
            weights.push_back (w);
            weightSum += w;
            variance += w * (double) samples[i] * samples[i];
        }

        auto deviation = std::sqrt (variance / weightSum);
        double beyond = 0.0;
        // The comparison is strict, so a silent window, whose deviation is 0, gives a density of
        // 0.
        for (int i = from; i < to; ++i)
            if (std::abs ((double) samples[i]) > deviation)
                beyond += weights[(size_t) (i - from)];

        const double gaussianShare = std::erfc (1.0 / std::sqrt (2.0)); // 0.3173
        return beyond / weightSum / gaussianShare;
    }

    std::vector<double> windowLevels (const std::vector<double>& signal, int windowLength)
    {
        std::vector<double> levels;
        // Only whole windows count: 1000 samples in windows of 300 give three levels, and the last
        // 100 are left out. windowLength must be above 0, or start would never advance.
        for (size_t start = 0; start + (size_t) windowLength <= signal.size(); start += (size_t) windowLength)
        {
            double sum = 0.0;
            for (size_t i = start; i < start + (size_t) windowLength; ++i)
                sum += signal[i] * signal[i];
            levels.push_back (10.0 * std::log10 (jmax (sum, 1.0e-300)));
        }
        return levels;
    }

    double spectralDensity (const float* samples, int numSamples, double sampleRate, double frequency)
    {
        // Goertzel's recurrence for the one DFT term.
        auto coefficient = 2.0 * std::cos (MathConstants<double>::twoPi * frequency / sampleRate);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            auto s0 = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude follows from the last two states without complex arithmetic, and
        // holds for frequencies between DFT bins too.
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }

    double meanSpectralDensity (const float* samples, int numSamples, double sampleRate, double lowerEdge, double upperEdge)
    {
        // Parseval: sum x^2 = (2 / fs) * integral from 0 to fs / 2 of |X (f)|^2 df.
        double bandEnergy = 0.0;
        for (auto value : bandPass (samples, numSamples, sampleRate, lowerEdge, upperEdge))
            bandEnergy += value * value;
        // On the same scale as spectralDensity: a unit impulse has density 1, and an ideal 1000 Hz
        // band of it at 48 kHz holds 2000 / 48000 of its energy, which this turns back into 1.
        return bandEnergy * sampleRate / (2.0 * (upperEdge - lowerEdge));
    }

    namespace
    {
        // Indices 2 and 3, 500 Hz and 1 kHz, are used by number in measureChannel, so the order
        // matters. The top band reaches up to 11314 Hz, which must stay below half the sample
        // rate.
        const std::array<double, 7> measuredBands { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };
    }

    ChannelAcoustics measureChannel (const float* samples, int numSamples, double sampleRate)
    {
        ChannelAcoustics result {};
        result.directSound = findDirectSound (samples, numSamples);
        double c80Sum = 0.0;

        for (size_t b = 0; b < measuredBands.size(); ++b)
        {
            auto band = octaveBand (samples, numSamples, sampleRate, measuredBands[b]);
            // Every band starts at the same sample, so the filters' differing delays do not move
            // the starting point.
            auto curve = decayCurve (band, result.directSound);
            result.t30[b] = decayTime (curve, sampleRate, -5.0, -35.0);
            result.t20[b] = decayTime (curve, sampleRate, -5.0, -25.0);
            result.edt[b] = decayTime (curve, sampleRate, 0.0, -10.0);
            if (b == 2 || b == 3)
                c80Sum += clarity (band, result.directSound, sampleRate);
        }

        result.t30Mid = 0.5 * (result.t30[2] + result.t30[3]);
        result.edtMid = 0.5 * (result.edt[2] + result.edt[3]);
        result.c80Mid = 0.5 * c80Sum;
        return result;
    }
}
