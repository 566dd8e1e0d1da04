#pragma once

#include "package/PackageRooms.h"

/** Synthesises a room's impulse response: the direct sound and the early
    reflections of a shoebox (image sources), then a diffuse tail of noise
    that decays with the room's reverberation time and grows duller as it
    fades. Every channel's tail comes from its own noise, so the channels
    are decorrelated. The result is the same, bit for bit, on every run.

    A stereo impulse has 2 channels (a source on the stage centre heard by a
    left and a right microphone); a true-stereo impulse has 4 (left source to
    left and right microphone, then right source to left and right).
*/
AudioBuffer<float> synthesiseRoomImpulse (const RoomModel& room, bool trueStereo, double sampleRate);

/** The sample rate of the package's synthesised impulses. */
constexpr double packageSampleRate = 48000.0;
