#include "package/RoomImpulseSynthesiser.h"
#include "package/RoomAcoustics.h"
#include "package/NoiseGenerator.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    constexpr double speedOfSound = 343.0;
    constexpr double energyDecayPerReverbTime = 13.815510557964274; // ln (10^6): 60 dB
    constexpr double leadInSeconds = 0.001;          // silence before the first direct sound
    constexpr double finalDecay = 15.19659;          // ln (10^6.6): every band is 66 dB down before the end
    constexpr double maxDecayPerReverbTime = 1.6;    // of the mid-band T60: slower bands are steepened at the end
    constexpr double bassBuildUp = 0.05;             // the lowest bands peak tens of ms after the direct sound
    constexpr double closingSeconds = 0.06;          // after the final decay, the last 20 ms of it a fade
    constexpr double fadeOutSeconds = 0.02;
    constexpr double highPassFrequency = 25.0;       // no room answers below it, and no input rumble gets through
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

    /** Where an engineer would stand them: the source on the stage on the
        pair's axis, so that it sounds from the middle (for true stereo two
        sources a few metres apart, mirrored about the axis), and a spaced pair
        at the room's distance, off the room's symmetry plane so that the side
        walls answer differently. */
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

        auto spread = jlimit (1.5, 4.0, 0.25 * room.width);
        auto sources = trueStereo ? std::vector<Point> { { axis - 0.5 * spread, stageY, sourceZ }, { axis + 0.5 * spread, stageY, sourceZ } }
                                  : std::vector<Point> { { axis, stageY, sourceZ } };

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

    /** When the path's first reflection arrives (seconds from emission): the
        nearest of the source's six first-order images. */
    double firstReflectionTime (const RoomModel& room, const SoundPath& path)
    {
        auto s = path.source;
        const Point images[] { { -s.x, s.y, s.z }, { 2.0 * room.width - s.x, s.y, s.z },
                               { s.x, -s.y, s.z }, { s.x, 2.0 * room.depth - s.y, s.z },
                               { s.x, s.y, -s.z }, { s.x, s.y, 2.0 * room.height - s.z } };
        auto nearest = std::numeric_limits<double>::max();
        for (auto image : images)
            nearest = jmin (nearest, distanceBetween (image, path.microphone));
        return nearest / speedOfSound;
    }

    /** The share of the room's energy that is diffuse at a time from emission:
        none before the first reflection, then what the reflections have
        scattered on their way since the direct sound (one surface at the first
        reflection, one more per mean free path after it), and all of it once
        the handover is over. */
    double diffuseShare (const RoomModel& room, const RoomAcoustics& acoustics, const SoundPath& path,
                         double firstReflection, double time)
    {
        if (time < firstReflection)
            return 0.0;

        auto specular = reflectionWeight (time - path.directTime, acoustics.mixingTime);
        auto hits = 1.0 + (time - firstReflection) * speedOfSound / acoustics.meanFreePath;
        return 1.0 - specular * specular * std::pow (1.0 - room.scattering, hits);
    }

    /** Early on, a room's scattered reflections are countable: the diffuse
        field starts as a sparse train of them and crosses over to noise
        sqrt (V) ms after the direct sound, over half that time. */
    double sparseCrossover (const RoomAcoustics& acoustics)
    {
        return 0.001 * std::sqrt (acoustics.volume);
    }

    /** The sparse train's share of the diffuse field at a time from emission. */
    double sparseShare (const RoomAcoustics& acoustics, const SoundPath& path, double time)
    {
        auto crossover = sparseCrossover (acoustics);
        auto u = (time - path.directTime - 0.75 * crossover) / (0.5 * crossover);
        if (u <= 0.0) return 1.0;
        if (u >= 1.0) return 0.0;
        return 0.5 * (1.0 + std::cos (MathConstants<double>::pi * u));
    }

    /** When the sparse train has handed over to noise (seconds from
        emission), on a path whose direct sound arrives at directTime. */
    double sparseTrainEnd (const RoomAcoustics& acoustics, double directTime)
    {
        return directTime + 1.25 * sparseCrossover (acoustics);
    }

    /** The reflections per second a room of this volume has at a time from emission. */
    double reflectionDensity (const RoomAcoustics& acoustics, double time)
    {
        return 4.0 * MathConstants<double>::pi * std::pow (speedOfSound, 3.0) * time * time / acoustics.volume;
    }

    /** How a file ends. By decayedBy every band has fallen 66 dB since the
        last direct sound and the bass's build-up, if it decays within the
        time the file allows it (the archive's size); a slower band has its
        own decay steepened over the last few hundred ms before, instead of a
        fade that would cut all bands alike. */
    struct FileEnd
    {
        double decayTime;                  // seconds the slowest allowed band needs for 66 dB
        double decayedBy, steepFrom;       // seconds from emission

        FileEnd (double lastArrival, double allowedDecayTime)
            : decayTime (allowedDecayTime),
              decayedBy (lastArrival + bassBuildUp + decayTime),
              steepFrom (decayedBy - jlimit (0.1, 0.5, 0.25 * decayTime))
        {
        }

        /** The amplitude factor on a decay of this rate (of energy, per second) at a time. */
        double steepening (double energyDecayPerSecond, double time) const
        {
            if (time <= steepFrom)
                return 1.0;

            auto missing = finalDecay - energyDecayPerSecond * decayTime;
            if (missing <= 0.0)
                return 1.0;

            auto u = (time - steepFrom) / (decayedBy - steepFrom);
            return std::exp (-0.5 * missing * u * u);
        }
    };

    /** Adds a tap at a fractional sample position to every band, split
        between its two neighbouring samples. */
    template <typename AmplitudeInBand>
    void addTap (std::vector<std::vector<double>>& bands, double position, AmplitudeInBand&& amplitudeInBand)
    {
        auto index = (int) std::floor (position);
        auto fraction = position - index;
        auto length = (int) bands.front().size();

        for (size_t b = 0; b < bands.size(); ++b)
        {
            auto amplitude = amplitudeInBand (b);
            if (isPositiveAndBelow (index, length))
                bands[b][(size_t) index] += amplitude * (1.0 - fraction);
            if (isPositiveAndBelow (index + 1, length))
                bands[b][(size_t) index + 1] += amplitude * fraction;
        }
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

                    addTap (bands, (time - timeOffset) * sampleRate, [&] (size_t b)
                    {
                        return weight * std::exp (wallHits * logWall[b] + z.lowHits * logFloor[b] + z.highHits * logCeiling[b]
                                                  + hits * logSpecular - 0.5 * acoustics.air[b] * distance);
                    });
                }

        return bands;
    }

    /** The diffuse field's sparse start: scattered reflections as dense as
        the room's, with the energy their time carries in each band (the
        diffuse share of the room's decay, divided among the reflections of
        that moment). Velvet noise: the k-th reflection falls at a random place
        in the k-th unit of the room's reflection count since emission, which
        keeps the density and so the level of any stretch close to the room's.
        Each reflection comes from a random direction, so the pair's two
        microphones hear it at times that differ by up to their spacing: on
        average that gives the diffuse field's coherence. One source's train is
        the same for both microphones. */
    void addScatteredReflections (std::vector<std::vector<double>>& bands, const RoomModel& room, const RoomAcoustics& acoustics,
                                  const SoundPath& path, uint64 sourceSeed, double timeOffset, double sampleRate)
    {
        auto firstReflection = firstReflectionTime (room, path);
        auto side = path.microphoneIndex == 0 ? -0.5 : 0.5;
        auto energyRate = 4.0 * MathConstants<double>::pi * speedOfSound / acoustics.volume;
        auto countScale = 3.0 * acoustics.volume / (4.0 * MathConstants<double>::pi * std::pow (speedOfSound, 3.0)); // t^3 per reflection
        auto numReflections = (int) std::ceil (std::pow (sparseTrainEnd (acoustics, path.directTime), 3.0) / countScale);
        NoiseGenerator noise (sourceSeed);

        for (int k = 0; k < numReflections; ++k)
        {
            auto place = 0.5 * (noise.nextUniform() + 1.0);
            auto sign = noise.nextUniform() < 0.0 ? -1.0 : 1.0;
            auto direction = noise.nextUniform();

            auto time = std::cbrt (countScale * (k + place));
            auto arrival = time + side * direction * room.microphoneSpacing / speedOfSound;
            auto energy = energyRate * diffuseShare (room, acoustics, path, firstReflection, arrival) * sparseShare (acoustics, path, arrival)
                        / reflectionDensity (acoustics, time);
            if (energy <= 0.0)
                continue;

            addTap (bands, (arrival - timeOffset) * sampleRate, [&] (size_t b)
            {
                return sign * std::sqrt (energy * std::exp (-energyDecayPerReverbTime * arrival / acoustics.reverbTime[b]));
            });
        }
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

    bool hasModalRange (const RoomAcoustics& acoustics)
    {
        return acoustics.schroederFrequency >= lowestModalSchroederFrequency;
    }

    /** Below a small room's Schroeder frequency its modes take over from the diffuse field. */
    void leaveTheModesTheirRange (const RoomAcoustics& acoustics, std::vector<double>& samples, double sampleRate)
    {
        if (! hasModalRange (acoustics))
            return;

        FilterCascade aboveModes;
        aboveModes.add (dsp::FilterDesign<double>::designIIRHighpassHighOrderButterworthMethod (acoustics.schroederFrequency, sampleRate, 4));
        aboveModes.process (samples);
    }

    /** The diffuse field after its sparse start: per band, noise whose
        energy follows the room's decay in that band times the diffuse share,
        so that it and the reflections add up to one smooth decay. The pair's
        two microphones hear one source's field with the coherence of their
        spacing (their shared noise drawn at the same sample for both);
        different sources' fields are independent. Below a small room's
        Schroeder frequency the modes take over (a high-pass leaves that range
        to them). */
    void addDiffuseField (const RoomModel& room, const RoomAcoustics& acoustics, const SoundPath& path, const FileEnd& fileEnd,
                          uint64 baseSeed, double timeOffset, double sampleRate, double* output, int length)
    {
        auto firstReflection = firstReflectionTime (room, path);
        auto earlyEnd = jlimit (0, length, (int) std::ceil ((jmax (path.directTime + 1.5 * acoustics.mixingTime, sparseTrainEnd (acoustics, path.directTime))
                                                              - timeOffset) * sampleRate));
        auto energyRate = 4.0 * MathConstants<double>::pi * speedOfSound / (acoustics.volume * sampleRate);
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
            for (int i = 0; i < earlyEnd; ++i)
            {
                auto time = timeAt (i);
                auto share = diffuseShare (room, acoustics, path, firstReflection, time) * (1.0 - sparseShare (acoustics, path, time));
                bandSamples[(size_t) i] = std::sqrt (energyRate * std::exp (-decayPerSecond * time) * share) * noise();
            }

            // After the early part the level only decays: one factor per sample.
            auto level = std::sqrt (energyRate * std::exp (-decayPerSecond * timeAt (earlyEnd)));
            auto decayPerSample = std::exp (-0.5 * decayPerSecond / sampleRate);
            for (int i = earlyEnd; i < length; ++i)
            {
                bandSamples[(size_t) i] = level * fileEnd.steepening (decayPerSecond, timeAt (i)) * noise();
                level *= decayPerSample;
            }

            filter.process (bandSamples);
            for (size_t i = 0; i < bandSamples.size(); ++i)
                diffuse[i] += bandSamples[i];
        }

        leaveTheModesTheirRange (acoustics, diffuse, sampleRate);
        for (int i = 0; i < length; ++i)
            output[i] += diffuse[(size_t) i];
    }

    //==============================================================================
    /** The room's modes below its Schroeder frequency, each a damped sine
        weighted by its shape at the source and at the microphone. All paths'
        modes start together, at the first direct sound: a mode rings in the
        whole room at once. Unscaled: the caller sets their level. */
    std::vector<double> roomModes (const RoomModel& room, const RoomAcoustics& acoustics, const SoundPath& path,
                                   const FileEnd& fileEnd, double timeOffset, double sampleRate, int length)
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
                        output[(size_t) i] += phasor.imag() * fileEnd.steepening (2.0 * damping, i / sampleRate + timeOffset);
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

    // Long enough for the slowest band from 63 Hz to 8 kHz to fall 66 dB, up
    // to a limit: beyond it the bass's last tens of dB would cost the archive
    // seconds of samples, and its decay is steepened instead.
    auto slowest = *std::max_element (acoustics.reverbTime.begin(), acoustics.reverbTime.end() - 1);
    FileEnd fileEnd (lastArrival, finalDecay / energyDecayPerReverbTime * jmin (slowest, maxDecayPerReverbTime * acoustics.getMidReverbTime()));
    auto numSamples = (int) std::ceil ((fileEnd.decayedBy + closingSeconds - timeOffset) * sampleRate);
    auto earlyLength = jmin (numSamples, (int) std::ceil ((jmax (lastArrival + 1.5 * acoustics.mixingTime, sparseTrainEnd (acoustics, lastArrival))
                                                          - timeOffset + 0.05) * sampleRate));

    auto baseSeed = NoiseGenerator::seedFromText (room.name + (trueStereo ? " true stereo" : " stereo"));
    // Below a small room's Schroeder frequency its modes are the response.
    std::vector<std::vector<double>> channels;
    if (hasModalRange (acoustics))
    {
        for (auto& path : paths)
            channels.push_back (roomModes (room, acoustics, path, fileEnd, timeOffset, sampleRate, numSamples));
        setModalLevel (channels, acoustics, paths, sampleRate);
    }
    else
    {
        channels.assign (paths.size(), std::vector<double> ((size_t) numSamples, 0.0));
    }

    for (size_t p = 0; p < paths.size(); ++p)
    {
        auto taps = specularTaps (room, acoustics, paths[p], timeOffset, sampleRate, earlyLength);
        auto sourceSeed = baseSeed ^ (0x9e3779b97f4a7c15ull * (uint64) (1 + paths[p].sourceIndex));
        addScatteredReflections (taps, room, acoustics, paths[p], sourceSeed, timeOffset, sampleRate);
        addThroughCrossovers (taps, channels[p].data(), sampleRate);
        addDiffuseField (room, acoustics, paths[p], fileEnd, baseSeed, timeOffset, sampleRate, channels[p].data(), numSamples);
    }

    // Nothing below the lowest octave: a room has no answer at DC, and a
    // plug-in should not pass the input's rumble into the wet signal.
    for (auto& samples : channels)
    {
        FilterCascade highPass;
        highPass.add (dsp::FilterDesign<double>::designIIRHighpassHighOrderButterworthMethod (highPassFrequency, sampleRate, 4));
        highPass.process (samples);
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
