#pragma once

#include "package/PackageRooms.h"

/** Synthesises a room's impulse response, per octave band: the direct sound
    and the specular reflections of a shoebox (image sources, each losing what
    its surfaces absorb and scatter and what the air absorbs), handed over
    around the mixing time to a diffuse field that decays with the room's
    reverberation time in that band: a sparse train of scattered reflections
    at first, growing as dense as the room's, then noise; below a small
    room's Schroeder frequency its damped modes. Each band runs until it has
    decayed, and nothing is left below 25 Hz. Every file has the same energy
    per channel. The result is the same, bit for bit, on every run.

    A stereo impulse has 2 channels (a source on the axis of a spaced pair of
    omnidirectional microphones, heard by the left and the right one); a
    true-stereo impulse has 4 (left source to left and right microphone, then
    right source to left and right; the two sources mirrored about the axis).
*/
AudioBuffer<float> synthesiseRoomImpulse (const RoomModel& room, bool trueStereo, double sampleRate);

/** The sample rate of the package's synthesised impulses. */
constexpr double packageSampleRate = 48000.0;
