/*
 * Turns an impulse response into room-acoustic figures. The measuring routine finds the direct
 * sound in the left channel, then filters that channel into each octave band, integrates the
 * band's energy backwards from the direct sound and fits a line to the resulting curve. The two
 * middle bands also feed the clarity, the early decay time and the averaged curve. Echo density
 * and left-right correlation come from the unfiltered samples, and everything is timed from the
 * same direct-sound index.
 */
#include "package/RoomMeasurement.h"

#include <juce_dsp/juce_dsp.h>

const std::array<double, RoomMeasurement::numBands> RoomMeasurement::bandCentres { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

namespace
{
    // Cascades a high-pass at centre / sqrt 2 and a low-pass at centre * sqrt 2, so 1000 Hz keeps
    // about 707 to 1414 Hz. The upper edge must stay below half the sample rate, which for the 8
    // kHz band means a rate above about 22.6 kHz.
    std::vector<double> filterIntoBand (const float* samples, int numSamples, double sampleRate, double centre)
    {
        using Design = dsp::FilterDesign<double>;
        // Each second-order section needs its own filter, since each keeps its own state; they run
        // in series.
        std::vector<dsp::IIR::Filter<double>> filters;
        for (auto& sections : { Design::designIIRHighpassHighOrderButterworthMethod (centre / MathConstants<double>::sqrt2, sampleRate, 6),
                                Design::designIIRLowpassHighOrderButterworthMethod (centre * MathConstants<double>::sqrt2, sampleRate, 6) })
            for (auto& section : sections)
                filters.emplace_back (section);

        std::vector<double> band (samples, samples + numSamples);
        auto* channel = band.data();
        // The block only refers to the vector's memory, so the filters change band in place.
        dsp::AudioBlock<double> block (&channel, 1, band.size());
        for (auto& filter : filters)
            filter.process (dsp::ProcessContextReplacing<double> (block));
        return band;
    }

    /** Schroeder's backward integral from start on, in dB below its total. */
    std::vector<double> energyDecayCurve (const std::vector<double>& band, int start)
    {
        // start must lie inside the band, because the total is read from the first element.
        std::vector<double> curve (band.size() - (size_t) start);
        double sum = 0.0;
        // Summing from the end gives each entry the energy still to come. Squares of 3 and 1
        // become 4 and 1, which is 0 dB and about -6 dB.
        for (auto i = band.size(); i-- > (size_t) start;)
            curve[i - (size_t) start] = (sum += band[i] * band[i]);

        auto total = curve.front();
        // The floor of -300 dB keeps a silent tail from giving the logarithm of zero.
        for (auto& value : curve)
            value = 10.0 * std::log10 (jmax (value / total, 1.0e-30));
        return curve;
    }

    /** Time for 60 dB from the least-squares slope of the curve between two levels. */
    double decayTime (const std::vector<double>& curve, double sampleRate, double upper, double lower)
    {
        // The curve never rises, so the first crossing of each level bounds one unbroken stretch.
        auto first = std::find_if (curve.begin(), curve.end(), [=] (double level) { return level <= upper; });
        auto last = std::find_if (first, curve.end(), [=] (double level) { return level < lower; });
        // A curve that ends before passing the lower level, or a stretch of fewer than two points,
        // gives -1 in place of a time.
        if (last == curve.end() || last - first < 2)
            return -1.0;

        double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
        for (auto it = first; it != last; ++it)
        {
            auto t = (double) (it - curve.begin()) / sampleRate;
            n += 1; st += t; sl += *it; stt += t * t; stl += t * *it;
        }
        // The slope is in dB per second: -20 gives 3 seconds for 60 dB, whatever range was fitted.
        auto slope = (n * stl - st * sl) / (n * stt - st * st);
        return slope < 0.0 ? -60.0 / slope : -1.0;
    }

    /** The share of samples beyond the standard deviation in a Hann window of
        20 ms around a sample, over the share a Gaussian has beyond it. */
    float normalisedEchoDensity (const float* samples, int numSamples, int centre, double sampleRate)
    {
        auto halfWidth = (int) std::lround (0.01 * sampleRate);
        // The divisor halfWidth + 1 puts the window's zeros one sample outside the range, so every
        // sample in it has some weight.
        auto window = [&] (int i) { return 0.5 + 0.5 * std::cos (MathConstants<double>::pi * (i - centre) / (halfWidth + 1)); };
        // Near either end of the signal the window is cut off; dividing by the summed weights
        // makes up for the lost part.
        auto from = jmax (0, centre - halfWidth), to = jmin (numSamples, centre + halfWidth + 1);

        double total = 0.0, power = 0.0;
        for (int i = from; i < to; ++i)
        {
            total += window (i);
            power += window (i) * samples[i] * samples[i];
        }
        // Silence has no deviation to compare with and counts as density 0.
        if (total <= 0.0 || power <= 0.0)
            return 0.0f;

        auto deviation = std::sqrt (power / total);
        double outside = 0.0;
        for (int i = from; i < to; ++i)
            if (std::abs (samples[i]) > deviation)
                outside += window (i);

        constexpr double gaussianOutside = 0.31731050786291415; // erfc (1 / sqrt 2)
        // Gaussian noise comes out near 1, a few isolated reflections near 0; a weighted share of
        // 0.16 gives about 0.5.
        return (float) (outside / total / gaussianOutside);
    }
}

double RoomMeasurement::getEchoDensityAt (double seconds) const
{
    // Rounds to the nearest millisecond, so 0.0504 s reads entry 50. A negative index wraps to a
    // huge unsigned value and also yields 0.
    auto index = (size_t) std::lround (seconds * 1000.0);
    return index < echoDensity.size() ? echoDensity[index] : 0.0;
}

RoomMeasurement RoomMeasurement::measure (const float* left, const float* right, int numSamples, double sampleRate)
{
    RoomMeasurement result;

    auto peak = FloatVectorOperations::findMaximum (left, numSamples);
    auto trough = FloatVectorOperations::findMinimum (left, numSamples);
    // The direct sound is the first sample within 20 dB of the largest magnitude, whichever sign
    // that has.
    auto threshold = 0.1f * jmax (peak, -trough);
    auto direct = (int) (std::find_if (left, left + numSamples, [=] (float s) { return std::abs (s) >= threshold; }) - left);

    std::vector<double> midCurve;
    double c80Sum = 0.0;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        auto band = filterIntoBand (left, numSamples, sampleRate, bandCentres[b]);
        auto curve = energyDecayCurve (band, direct);
        result.t30[b] = decayTime (curve, sampleRate, -5.0, -35.0);

        if (bandCentres[b] == 500.0 || bandCentres[b] == 1000.0)
        {
            // Two bands pass this test, so adding half of each gives their mean.
            result.t30Mid += 0.5 * result.t30[b];
            result.edtMid += 0.5 * decayTime (curve, sampleRate, 0.0, -10.0);

            // At 48 kHz the early part is the 3840 samples from the direct sound on; a shorter
            // response ends it sooner.
            auto split = jmin (band.size(), (size_t) direct + (size_t) std::lround (0.08 * sampleRate));
            double early = 0.0, late = 0.0;
            for (auto i = (size_t) direct; i < band.size(); ++i)
                (i < split ? early : late) += band[i] * band[i];
            c80Sum += 10.0 * std::log10 (early / late);

            // Only the first of the two bands sizes and zeroes the curve; the second has the same
            // length and adds to it.
            midCurve.resize (curve.size(), 0.0);
            for (size_t i = 0; i < curve.size(); ++i)
                midCurve[i] += 0.5 * curve[i];
        }
    }

    result.c80Mid = 0.5 * c80Sum;

    auto millisecond = sampleRate / 1000.0;
    // The position stays fractional so that rounding doesn't build up: at 44.1 kHz it reads
    // samples 0, 44, 88, 132.
    for (double position = 0.0; position < (double) midCurve.size(); position += millisecond)
        result.midDecayCurve.push_back ((float) midCurve[(size_t) position]);

    for (int ms = 0; ms <= 300 && direct + (int) (ms * millisecond) < numSamples; ++ms)
        result.echoDensity.push_back (normalisedEchoDensity (left, numSamples, direct + (int) std::lround (ms * millisecond), sampleRate));

    // Starting 2.5 ms late keeps the direct sound itself out of the correlation.
    auto from = jmin (numSamples, direct + (int) std::lround (0.0025 * sampleRate));
    auto to = jmin (numSamples, direct + (int) std::lround (0.08 * sampleRate));
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = from; i < to; ++i)
    {
        lr += (double) left[i] * right[i];
        ll += (double) left[i] * left[i];
        rr += (double) right[i] * right[i];
    }
    // Dividing by both energies makes the result independent of level, between -1 and 1; a silent
    // channel gives 0.
    result.earlyCorrelation = (ll > 0.0 && rr > 0.0) ? lr / std::sqrt (ll * rr) : 0.0;
    return result;
}
