#include "package/RoomImpulseSynthesiser.h"
#include "package/RoomAcoustics.h"
#include "package/NoiseGenerator.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    constexpr double speedOfSound = 343.0;
    constexpr double energyDecayPerReverbTime = 13.815510557964274; // ln (10^6): 60 dB
    constexpr double leadInSeconds = 0.001;          // silence before the first direct sound
    constexpr double tailAfterReverbTime = 0.1;      // how far the file runs past the longest T60
    constexpr double maxLengthPerReverbTime = 1.3;   // of the mid-band T60
    constexpr double fadeOutSeconds = 0.05;
    constexpr double channelEnergy = 0.25;           // sum of squares of a channel, on average over a file's channels
    constexpr double lowestModalSchroederFrequency = 80.0; // rooms whose modes reach into the 125 Hz band

    struct Point
    {
        double x, y, z;
    };

    double distanceBetween (Point a, Point b)
    {
        auto dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt (dx * dx + dy * dy + dz * dz);
    }

    /** One output channel: a source heard by one microphone of the pair. */
    struct SoundPath
    {
        Point source, microphone;
        int sourceIndex, microphoneIndex;
        double directTime;   // seconds from emission
    };

    /** Where an engineer would stand them: the source on the stage, off the
        pair's axis (or two sources a few metres apart for true stereo, one on
        either side of the axis), and a spaced pair at the room's distance,
        off the room's symmetry plane so that the side walls answer differently. */
    std::vector<SoundPath> placePaths (const RoomModel& room, bool trueStereo)
    {
        auto axis = room.width * 0.46;
        auto stageY = jlimit (1.0, 5.0, 0.15 * room.depth);
        auto sourceZ = jmin (1.5, 0.5 * room.height);
        auto microphoneZ = jlimit (1.2, 4.0, 0.3 * room.height);
        auto rise = microphoneZ - sourceZ;
        auto along = std::sqrt (jmax (0.0, room.sourceDistance * room.sourceDistance - rise * rise));
        auto microphoneY = jmin (stageY + along, room.depth - 1.0);

        const Point microphones[] { { axis - 0.5 * room.microphoneSpacing, microphoneY, microphoneZ },
                                    { axis + 0.5 * room.microphoneSpacing, microphoneY, microphoneZ } };

        // The true-stereo sources' midpoint is off the pair's axis too, so that
        // left to left and right to right are no mirror images of each other.
        auto spread = jlimit (1.5, 4.0, 0.25 * room.width);
        auto middle = axis - 0.25 * spread;
        auto sources = trueStereo ? std::vector<Point> { { middle - 0.5 * spread, stageY, sourceZ }, { middle + 0.5 * spread, stageY, sourceZ } }
                                  : std::vector<Point> { { axis - jmin (0.1 * room.width, 2.0), stageY, sourceZ } };

        std::vector<SoundPath> paths;
        for (int s = 0; s < (int) sources.size(); ++s)
            for (int m = 0; m < 2; ++m)
                paths.push_back ({ sources[(size_t) s], microphones[m], s, m,
                                   distanceBetween (sources[(size_t) s], microphones[m]) / speedOfSound });
        return paths;
    }

    //==============================================================================
    /** Image coordinate along one axis and how often its path meets the wall
        at 0 and the wall at the far end. */
    struct AxisImage
    {
        double coordinate;
        int lowHits, highHits;
    };

    std::vector<AxisImage> axisImages (double source, double length, double reach)
    {
        std::vector<AxisImage> images;
        auto maxOrder = (int) std::ceil (reach / (2.0 * length)) + 1;

        for (int m = -maxOrder; m <= maxOrder; ++m)
            for (int q = 0; q < 2; ++q)
                images.push_back ({ (1 - 2 * q) * source + 2.0 * m * length, std::abs (m - q), std::abs (m) });

        return images;
    }

    /** The handover from reflections to tail: the reflections' share of the
        energy goes from 1 to 0 over one mixing time centred on the mixing time. */
    double reflectionWeight (double sinceDirect, double mixingTime)
    {
        auto u = (sinceDirect - 0.5 * mixingTime) / mixingTime;
        if (u <= 0.0) return 1.0;
        if (u >= 1.0) return 0.0;
        return 0.5 * (1.0 + std::cos (MathConstants<double>::pi * u));
    }

    /** The direct sound and the specular reflections up to the end of the
        handover, one sparse train of taps per octave band. Each reflection
        loses what its surfaces absorb and scatter in that band, and what the
        air absorbs on the way. */
    std::vector<std::vector<double>> specularTaps (const RoomModel& room, const RoomAcoustics& acoustics, const SoundPath& path,
                                                   double timeOffset, double sampleRate, int length)
    {
        auto endTime = path.directTime + 1.5 * acoustics.mixingTime;
        auto reach = endTime * speedOfSound;

        auto xs = axisImages (path.source.x, room.width, reach);
        auto ys = axisImages (path.source.y, room.depth, reach);
        auto zs = axisImages (path.source.z, room.height, reach);

        BandValues logWall, logFloor, logCeiling;
        for (size_t b = 0; b < (size_t) numOctaveBands; ++b)
        {
            logWall[b] = 0.5 * std::log (1.0 - acoustics.walls[b]);
            logFloor[b] = 0.5 * std::log (1.0 - acoustics.floor[b]);
            logCeiling[b] = 0.5 * std::log (1.0 - acoustics.ceiling[b]);
        }
        auto logSpecular = 0.5 * std::log (1.0 - room.scattering);

        std::vector<std::vector<double>> bands ((size_t) numOctaveBands, std::vector<double> ((size_t) length, 0.0));

        for (auto& x : xs)
            for (auto& y : ys)
                for (auto& z : zs)
                {
                    auto distance = distanceBetween ({ x.coordinate, y.coordinate, z.coordinate }, path.microphone);
                    auto time = distance / speedOfSound;
                    if (time > endTime)
                        continue;

                    auto wallHits = x.lowHits + x.highHits + y.lowHits + y.highHits;
                    auto hits = wallHits + z.lowHits + z.highHits;
                    auto weight = reflectionWeight (time - path.directTime, acoustics.mixingTime) / jmax (distance, 0.1);
                    auto position = (time - timeOffset) * sampleRate;
                    auto index = (int) std::floor (position);
                    auto fraction = position - index;

                    for (size_t b = 0; b < (size_t) numOctaveBands; ++b)
                    {
                        auto amplitude = weight * std::exp (wallHits * logWall[b] + z.lowHits * logFloor[b] + z.highHits * logCeiling[b]
                                                            + hits * logSpecular - 0.5 * acoustics.air[b] * distance);
                        if (isPositiveAndBelow (index, length))
                            bands[b][(size_t) index] += amplitude * (1.0 - fraction);
                        if (isPositiveAndBelow (index + 1, length))
                            bands[b][(size_t) index + 1] += amplitude * fraction;
                    }
                }

        return bands;
    }

    /** Sums band signals through a Linkwitz-Riley crossover tree with allpass
        compensation, so that equal inputs in every band come out as one
        allpass-filtered signal: a click stays a click. */
    void addThroughCrossovers (std::vector<std::vector<double>>& bands, double* output, double sampleRate)
    {
        using Crossover = dsp::LinkwitzRileyFilter<double>;
        auto length = bands.front().size();

        for (int band = 0; band < numOctaveBands; ++band)
        {
            std::vector<Crossover> chain;
            for (int edge = 1; edge < numOctaveBands; ++edge)
            {
                chain.emplace_back();
                auto& filter = chain.back();
                filter.prepare ({ sampleRate, 1, 1 });
                filter.setType (edge <= band ? Crossover::Type::highpass
                                             : edge == band + 1 ? Crossover::Type::lowpass : Crossover::Type::allpass);
                filter.setCutoffFrequency (octaveBandLowerEdge (edge));
            }

            auto& samples = bands[(size_t) band];
            for (size_t i = 0; i < length; ++i)
            {
                auto value = samples[i];
                for (auto& filter : chain)
                    value = filter.processSample (0, value);
                output[i] += value;
            }
        }
    }

    //==============================================================================
    /** A cascade of the framework's Butterworth sections. */
    struct FilterCascade
    {
        void add (const ReferenceCountedArray<dsp::IIR::Coefficients<double>>& sections)
        {
            for (auto& section : sections)
                filters.emplace_back (section);
        }

        void process (std::vector<double>& samples)
        {
            auto* channel = samples.data();
            dsp::AudioBlock<double> block (&channel, 1, samples.size());
            for (auto& filter : filters)
                filter.process (dsp::ProcessContextReplacing<double> (block));
        }

        std::vector<dsp::IIR::Filter<double>> filters;
    };

    /** The diffuse field's bands: octaves up to 1 kHz, third octaves above,
        where the air makes the decay change fast with frequency. */
    std::vector<double> diffuseBandEdges()
    {
        std::vector<double> edges;
        for (int band = 1; band < 5; ++band)
            edges.push_back (octaveBandLowerEdge (band));
        for (auto edge = octaveBandLowerEdge (5); edge < 20000.0; edge *= std::cbrt (2.0))
            edges.push_back (edge);
        return edges;
    }

    FilterCascade makeBandFilter (double lowerEdge, double upperEdge, double sampleRate)
    {
        using Design = dsp::FilterDesign<double>;
        FilterCascade cascade;
        if (lowerEdge > 0.0)
            cascade.add (Design::designIIRHighpassHighOrderButterworthMethod (lowerEdge, sampleRate, 4));
        if (upperEdge < 0.5 * sampleRate)
            cascade.add (Design::designIIRLowpassHighOrderButterworthMethod (upperEdge, sampleRate, 4));
        return cascade;
    }

    /** The coherence of a diffuse field at two omnidirectional microphones. */
    double diffuseCoherence (double frequency, double spacing)
    {
        auto kd = MathConstants<double>::twoPi * frequency * spacing / speedOfSound;
        return kd < 1.0e-9 ? 1.0 : std::sin (kd) / kd;
    }

    /** The diffuse field: per band, noise whose energy follows the room's
        decay in that band, minus what the specular reflections still carry,
        so the two add up to one smooth decay. The pair's two microphones hear
        one source's field with the coherence of their spacing; different
        sources' fields are independent. Below a small room's Schroeder
        frequency the modes take over (a high-pass leaves that range to them). */
    void addDiffuseField (const RoomModel& room, const RoomAcoustics& acoustics, const SoundPath& path, uint64 baseSeed,
                          double timeOffset, double sampleRate, double* output, int length)
    {
        auto start = jmax (0, (int) std::ceil ((path.directTime - timeOffset) * sampleRate));
        auto handoverEnd = jlimit (start, length, (int) std::ceil ((path.directTime + 1.5 * acoustics.mixingTime - timeOffset) * sampleRate));
        auto energyRate = 4.0 * MathConstants<double>::pi * speedOfSound / (acoustics.volume * sampleRate);
        auto specularPerSecond = std::log (1.0 - room.scattering) * speedOfSound / acoustics.meanFreePath;
        auto edges = diffuseBandEdges();
        std::vector<double> diffuse ((size_t) length, 0.0);

        for (size_t band = 0; band <= edges.size(); ++band)
        {
            auto lowerEdge = band > 0 ? edges[band - 1] : 0.0;
            auto upperEdge = band < edges.size() ? edges[band] : 0.5 * sampleRate;
            auto centre = band > 0 ? std::sqrt (lowerEdge * jmin (upperEdge, 20000.0)) : upperEdge / MathConstants<double>::sqrt2;
            auto filter = makeBandFilter (lowerEdge, upperEdge, sampleRate);

            auto seedFor = [&] (int stream)
            {
                return baseSeed + 0x632be59bd9b4e019ull * (uint64) (1 + stream + 2 * ((int) band + 64 * path.sourceIndex));
            };
            NoiseGenerator shared (seedFor (0)), own (seedFor (1));
            auto coherence = path.microphoneIndex == 0 ? 1.0 : diffuseCoherence (centre, room.microphoneSpacing);
            auto independence = std::sqrt (1.0 - coherence * coherence);

            // Uniform noise of unit variance; the band filter makes it Gaussian.
            auto noise = [&]
            {
                auto value = path.microphoneIndex == 0 ? shared.nextUniform()
                                                       : coherence * shared.nextUniform() + independence * own.nextUniform();
                return 1.7320508075688772 * value; // sqrt 3
            };

            auto decayPerSecond = energyDecayPerReverbTime / acoustics.getReverbTimeAt (centre);
            auto timeAt = [&] (int i) { return i / sampleRate + timeOffset; };

            std::vector<double> bandSamples ((size_t) length, 0.0);
            for (int i = start; i < handoverEnd; ++i)
            {
                auto time = timeAt (i);
                auto specularShare = reflectionWeight (time - path.directTime, acoustics.mixingTime);
                specularShare *= specularShare * std::exp (specularPerSecond * time);
                bandSamples[(size_t) i] = std::sqrt (energyRate * std::exp (-decayPerSecond * time) * (1.0 - specularShare)) * noise();
            }

            // After the handover the level only decays: one factor per sample.
            auto level = std::sqrt (energyRate * std::exp (-decayPerSecond * timeAt (handoverEnd)));
            auto decayPerSample = std::exp (-0.5 * decayPerSecond / sampleRate);
            for (int i = handoverEnd; i < length; ++i)
            {
                bandSamples[(size_t) i] = level * noise();
                level *= decayPerSample;
            }

            filter.process (bandSamples);
            for (size_t i = 0; i < bandSamples.size(); ++i)
                diffuse[i] += bandSamples[i];
        }

        if (acoustics.schroederFrequency >= lowestModalSchroederFrequency)
        {
            FilterCascade aboveModes;
            aboveModes.add (dsp::FilterDesign<double>::designIIRHighpassHighOrderButterworthMethod (acoustics.schroederFrequency, sampleRate, 4));
            aboveModes.process (diffuse);
        }

        for (int i = 0; i < length; ++i)
            output[i] += diffuse[(size_t) i];
    }

    //==============================================================================
    /** The room's modes below its Schroeder frequency, each a damped sine
        weighted by its shape at the source and at the microphone. All paths'
        modes start together, at the first direct sound: a mode rings in the
        whole room at once. Unscaled: the caller sets their level. */
    std::vector<double> roomModes (const RoomModel& room, const RoomAcoustics& acoustics, const SoundPath& path,
                                   double sampleRate, int length)
    {
        std::vector<double> output ((size_t) length, 0.0);
        auto limit = acoustics.schroederFrequency;
        auto maxIndex = [&] (double size) { return (int) (2.0 * size * limit / speedOfSound); };
        auto start = (int) std::ceil (leadInSeconds * sampleRate);

        auto shape = [] (int index, double position, double size) { return std::cos (index * MathConstants<double>::pi * position / size); };
        auto normalisation = [] (int index) { return index == 0 ? 1.0 : 0.5; };

        for (int l = 0; l <= maxIndex (room.width); ++l)
            for (int m = 0; m <= maxIndex (room.depth); ++m)
                for (int n = 0; n <= maxIndex (room.height); ++n)
                {
                    auto a = l / room.width, b = m / room.depth, c = n / room.height;
                    auto frequency = 0.5 * speedOfSound * std::sqrt (a * a + b * b + c * c);
                    if (frequency <= 0.0 || frequency >= limit)
                        continue;

                    auto omega = MathConstants<double>::twoPi * frequency;
                    auto weight = shape (l, path.source.x, room.width) * shape (m, path.source.y, room.depth) * shape (n, path.source.z, room.height)
                                * shape (l, path.microphone.x, room.width) * shape (m, path.microphone.y, room.depth) * shape (n, path.microphone.z, room.height)
                                / (normalisation (l) * normalisation (m) * normalisation (n) * omega);
                    auto damping = 0.5 * energyDecayPerReverbTime / acoustics.getReverbTimeAt (frequency);

                    // A damped rotation per sample: the sine's imaginary part.
                    std::complex<double> step = std::exp (std::complex<double> (-damping, omega) / sampleRate);
                    std::complex<double> phasor (weight, 0.0);
                    for (int i = start; i < length; ++i)
                    {
                        output[(size_t) i] += phasor.imag();
                        phasor *= step;
                    }
                }

        return output;
    }

    /** Scales the paths' modes together to the energy of the diffuse field
        they stand in for: white noise's share below the Schroeder frequency,
        which the diffuse field's high-pass leaves out. */
    void setModalLevel (std::vector<std::vector<double>>& modes, const RoomAcoustics& acoustics,
                        const std::vector<SoundPath>& paths, double sampleRate)
    {
        double modalEnergy = 0.0, replacedEnergy = 0.0;
        auto lowTime = acoustics.getReverbTimeAt (0.5 * acoustics.schroederFrequency);
        auto energyRate = 4.0 * MathConstants<double>::pi * speedOfSound / acoustics.volume;

        for (size_t p = 0; p < paths.size(); ++p)
        {
            for (auto sample : modes[p])
                modalEnergy += sample * sample;

            replacedEnergy += energyRate * lowTime / energyDecayPerReverbTime
                            * std::exp (-energyDecayPerReverbTime * paths[p].directTime / lowTime)
                            * 2.0 * acoustics.schroederFrequency / sampleRate;
        }

        auto gain = modalEnergy > 0.0 ? std::sqrt (replacedEnergy / modalEnergy) : 0.0;
        for (auto& pathModes : modes)
            for (auto& sample : pathModes)
                sample *= gain;
    }
}

AudioBuffer<float> synthesiseRoomImpulse (const RoomModel& room, bool trueStereo, double sampleRate)
{
    RoomAcoustics acoustics (room);
    auto paths = placePaths (room, trueStereo);

    auto byTime = [] (const SoundPath& a, const SoundPath& b) { return a.directTime < b.directTime; };
    auto firstArrival = std::min_element (paths.begin(), paths.end(), byTime)->directTime;
    auto lastArrival = std::max_element (paths.begin(), paths.end(), byTime)->directTime;
    auto timeOffset = firstArrival - leadInSeconds;

    // Long enough for every band from 125 Hz to 8 kHz to decay, but not for
    // the longest bass decays in full: their last tens of dB cost the archive
    // seconds of samples that no one hears.
    auto longestTime = jmin (maxLengthPerReverbTime * acoustics.getMidReverbTime(),
                             *std::max_element (acoustics.reverbTime.begin() + 1, acoustics.reverbTime.end() - 1));
    auto numSamples = (int) std::ceil ((leadInSeconds + (lastArrival - firstArrival) + longestTime + tailAfterReverbTime) * sampleRate);
    auto earlyLength = jmin (numSamples, (int) std::ceil ((lastArrival - timeOffset + 1.5 * acoustics.mixingTime + 0.05) * sampleRate));

    auto baseSeed = NoiseGenerator::seedFromText (room.name + (trueStereo ? " true stereo" : " stereo"));
    // Below a small room's Schroeder frequency its modes are the response.
    std::vector<std::vector<double>> channels;
    if (acoustics.schroederFrequency >= lowestModalSchroederFrequency)
    {
        for (auto& path : paths)
            channels.push_back (roomModes (room, acoustics, path, sampleRate, numSamples));
        setModalLevel (channels, acoustics, paths, sampleRate);
    }
    else
    {
        channels.assign (paths.size(), std::vector<double> ((size_t) numSamples, 0.0));
    }

    for (size_t p = 0; p < paths.size(); ++p)
    {
        auto taps = specularTaps (room, acoustics, paths[p], timeOffset, sampleRate, earlyLength);
        addThroughCrossovers (taps, channels[p].data(), sampleRate);
        addDiffuseField (room, acoustics, paths[p], baseSeed, timeOffset, sampleRate, channels[p].data(), numSamples);
    }

    // One level for all the package's files: the same energy per channel.
    double energy = 0.0;
    for (auto& samples : channels)
        for (auto sample : samples)
            energy += sample * sample;
    auto gain = energy > 0.0 ? std::sqrt (channelEnergy * (double) channels.size() / energy) : 0.0;

    AudioBuffer<float> impulse ((int) channels.size(), numSamples);
    auto fadeLength = jmin (numSamples, (int) (fadeOutSeconds * sampleRate));

    for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
    {
        auto& samples = channels[(size_t) channel];
        auto* out = impulse.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            auto fromEnd = numSamples - i;
            auto fade = fromEnd > fadeLength ? 1.0 : 0.5 - 0.5 * std::cos (MathConstants<double>::pi * fromEnd / fadeLength);
            out[i] = (float) (samples[(size_t) i] * gain * fade);
        }
    }

    return impulse;
}
