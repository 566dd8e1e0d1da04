#include "package/RoomImpulseSynthesiser.h"
#include "package/NoiseGenerator.h"

namespace
{
    constexpr double speedOfSound = 343.0;           // m/s
    constexpr double decayPerReverbTime = 6.907755;  // ln (1000): 60 dB of amplitude
    constexpr double leadInSeconds = 0.001;          // silence before the first direct sound
    constexpr double tailAfterReverbTime = 0.1;      // how far the file runs past RT60
    constexpr double fadeOutSeconds = 0.05;
    constexpr float peakLevel = 0.5f;                // -6 dBFS

    struct Point
    {
        double x, y, z;
    };

    double distanceBetween (Point a, Point b)
    {
        auto dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt (dx * dx + dy * dy + dz * dz);
    }

    /** One source-to-microphone path, i.e. one output channel. */
    struct SoundPath
    {
        Point source;
        Point microphone;
        uint64 seed;
    };

    std::vector<SoundPath> makePaths (const RoomModel& room, bool trueStereo)
    {
        const double microphoneSpacing = 0.3;
        auto listenerY = room.depth * 0.62;
        auto listenerZ = jmin (1.5, room.height * 0.5);
        auto stageY = room.depth * 0.22;
        auto stageZ = jmin (1.7, room.height * 0.6);
        auto centre = room.width * 0.5;

        Point leftMic { centre - microphoneSpacing * 0.5, listenerY, listenerZ };
        Point rightMic { centre + microphoneSpacing * 0.5, listenerY, listenerZ };

        auto baseSeed = NoiseGenerator::seedFromText (room.name + (trueStereo ? " true stereo" : " stereo"));
        auto seedFor = [baseSeed] (int channel) { return baseSeed + 0x632be59bd9b4e019ull * (uint64) (channel + 1); };

        if (! trueStereo)
        {
            Point source { centre, stageY, stageZ };
            return { { source, leftMic, seedFor (0) }, { source, rightMic, seedFor (1) } };
        }

        auto spread = jmin (room.width * 0.3, 4.0);
        Point leftSource { centre - spread * 0.5, stageY, stageZ };
        Point rightSource { centre + spread * 0.5, stageY, stageZ };

        return { { leftSource, leftMic, seedFor (0) },
                 { leftSource, rightMic, seedFor (1) },
                 { rightSource, leftMic, seedFor (2) },
                 { rightSource, rightMic, seedFor (3) } };
    }

    struct Acoustics
    {
        double reflection;       // pressure reflection factor of the walls
        double absorptionArea;   // Sabine's equivalent absorption area, m^2
        double mixingTime;       // seconds after the direct sound until the field is diffuse
    };

    Acoustics describeAcoustics (const RoomModel& room)
    {
        auto volume = room.width * room.depth * room.height;
        auto surface = 2.0 * (room.width * room.depth + room.width * room.height + room.depth * room.height);
        auto absorptionArea = 0.161 * volume / room.reverbTime;
        auto absorption = jlimit (0.02, 0.95, absorptionArea / surface);

        return { std::sqrt (1.0 - absorption), absorptionArea, jmax (0.02, 0.002 * std::sqrt (volume)) };
    }

    /** Adds a tap of the given amplitude at a fractional sample position. */
    void addTap (float* samples, int numSamples, double position, double amplitude)
    {
        auto index = (int) std::floor (position);
        auto fraction = position - index;

        if (isPositiveAndBelow (index, numSamples))
            samples[index] += (float) (amplitude * (1.0 - fraction));
        if (isPositiveAndBelow (index + 1, numSamples))
            samples[index + 1] += (float) (amplitude * fraction);
    }

    /** Image coordinate along one axis, and the number of wall hits it takes:
        even images (2nL + s) hit 2|n| walls, odd ones (2nL - s) |2n - 1|. */
    struct AxisImage
    {
        double coordinate;
        int reflections;
    };

    std::vector<AxisImage> axisImages (double source, double length, double reach)
    {
        std::vector<AxisImage> images;
        auto maxOrder = (int) std::ceil (reach / (2.0 * length)) + 1;

        for (int n = -maxOrder; n <= maxOrder; ++n)
        {
            images.push_back ({ 2.0 * n * length + source, 2 * std::abs (n) });
            images.push_back ({ 2.0 * n * length - source, std::abs (2 * n - 1) });
        }

        return images;
    }

    /** Direct sound and early reflections of a shoebox room. */
    void addImageSources (float* samples, int numSamples, const RoomModel& room, const Acoustics& acoustics,
                          const SoundPath& path, double directTime, double timeOffset, double sampleRate)
    {
        auto maxTime = directTime + 2.0 * acoustics.mixingTime;
        auto reach = maxTime * speedOfSound;

        auto xs = axisImages (path.source.x, room.width, reach);
        auto ys = axisImages (path.source.y, room.depth, reach);
        auto zs = axisImages (path.source.z, room.height, reach);

        for (auto& x : xs)
            for (auto& y : ys)
                for (auto& z : zs)
                {
                    auto distance = distanceBetween ({ x.coordinate, y.coordinate, z.coordinate }, path.microphone);
                    auto time = distance / speedOfSound;

                    if (time > maxTime)
                        continue;

                    auto amplitude = std::pow (acoustics.reflection, x.reflections + y.reflections + z.reflections)
                                     / jmax (distance, 0.1);
                    addTap (samples, numSamples, (time - timeOffset) * sampleRate, amplitude);
                }
    }

    /** The diffuse tail: noise under an exponential decay, its level set so
        that its energy matches the reverberant energy of the room (16 pi / A,
        relative to the direct sound at 1 m). A one-pole low-pass whose corner
        falls as the tail decays makes the highs die out first; its output is
        scaled back to unit variance so the broadband decay stays at RT60. */
    void addDiffuseTail (float* samples, int numSamples, const RoomModel& room, const Acoustics& acoustics,
                         const SoundPath& path, double directTime, double timeOffset, double sampleRate)
    {
        NoiseGenerator noise (path.seed);

        auto decayRate = decayPerReverbTime / room.reverbTime;
        auto reverberantEnergy = 16.0 * MathConstants<double>::pi / acoustics.absorptionArea;
        auto level = std::sqrt (reverberantEnergy * 2.0 * decayRate / sampleRate);

        auto highCorner = 5000.0 + 11000.0 * room.brightness;
        auto lowCorner = 1200.0 + 3800.0 * room.brightness;

        auto start = (int) std::ceil ((directTime - timeOffset) * sampleRate);
        double filtered = 0.0;

        for (int i = jmax (0, start); i < numSamples; ++i)
        {
            auto t = (i - start) / sampleRate;
            auto buildUp = t < acoustics.mixingTime ? std::sin (0.5 * MathConstants<double>::pi * t / acoustics.mixingTime) : 1.0;

            auto corner = lowCorner + (highCorner - lowCorner) * std::exp (-3.0 * t / room.reverbTime);
            auto pole = std::exp (-MathConstants<double>::twoPi * corner / sampleRate);
            filtered = (1.0 - pole) * noise.nextGaussian() + pole * filtered;
            auto unitVariance = std::sqrt ((1.0 + pole) / (1.0 - pole));

            samples[i] += (float) (level * buildUp * buildUp * std::exp (-decayRate * t) * filtered * unitVariance);
        }
    }
}

AudioBuffer<float> synthesiseRoomImpulse (const RoomModel& room, bool trueStereo, double sampleRate)
{
    auto paths = makePaths (room, trueStereo);
    auto acoustics = describeAcoustics (room);

    std::vector<double> directTimes;
    for (auto& path : paths)
        directTimes.push_back (distanceBetween (path.source, path.microphone) / speedOfSound);

    auto firstArrival = *std::min_element (directTimes.begin(), directTimes.end());
    auto lastArrival = *std::max_element (directTimes.begin(), directTimes.end());
    auto timeOffset = firstArrival - leadInSeconds;

    auto numSamples = (int) std::ceil ((leadInSeconds + (lastArrival - firstArrival) + room.reverbTime + tailAfterReverbTime) * sampleRate);
    AudioBuffer<float> impulse ((int) paths.size(), numSamples);
    impulse.clear();

    for (size_t channel = 0; channel < paths.size(); ++channel)
    {
        auto* samples = impulse.getWritePointer ((int) channel);
        addImageSources (samples, numSamples, room, acoustics, paths[channel], directTimes[channel], timeOffset, sampleRate);
        addDiffuseTail (samples, numSamples, room, acoustics, paths[channel], directTimes[channel], timeOffset, sampleRate);
    }

    auto fadeLength = jmin (numSamples, (int) (fadeOutSeconds * sampleRate));
    for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
    {
        auto* samples = impulse.getWritePointer (channel);
        for (int i = 0; i < fadeLength; ++i)
            samples[numSamples - fadeLength + i] *= (float) (0.5 + 0.5 * std::cos (MathConstants<double>::pi * (i + 1) / fadeLength));
    }

    auto peak = impulse.getMagnitude (0, numSamples);
    if (peak > 0.0f)
        impulse.applyGain (peakLevel / peak);

    return impulse;
}
