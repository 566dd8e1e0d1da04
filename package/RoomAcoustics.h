#pragma once

#include "package/PackageRooms.h"

/** Air absorption at 20 degrees C, 50 % relative humidity and normal pressure
    (ISO 9613-1): the intensity attenuation coefficient m in 1/m at a frequency. */
double airAttenuation (double frequency);

/** What follows from a room's table entry: the surfaces' absorption, scaled
    once so that the mid-band reverberation time is the room's stated time,
    and the room's decay per band by Eyring's formula with air absorption. */
struct RoomAcoustics
{
    explicit RoomAcoustics (const RoomModel& room);

    double volume;              // m^3
    double surfaceArea;         // m^2
    double meanFreePath;        // 4 V / S, metres
    double absorptionScale;     // the factor on the materials' coefficients that gives the stated time
    double mixingTime;          // seconds after the direct sound until the field is diffuse
    double schroederFrequency;  // Hz; below it the room's response is its modes
    double criticalDistance;    // metres at which direct and reverberant energy are equal (mid bands)

    /** Absorption coefficient per band of the floor, the ceiling and the walls, scaled. */
    BandValues floor, ceiling, walls;
    BandValues air;          // m per band, 1/m
    BandValues reverbTime;   // T60 per band, seconds

    /** The mean of the 500 Hz and 1 kHz reverberation times. */
    double getMidReverbTime() const noexcept;

    /** Reverberation time at any frequency: Eyring's, with the materials'
        coefficients interpolated between the bands and the air's at that frequency. */
    double getReverbTimeAt (double frequency) const;

private:
    double floorArea, wallArea;

    double eyringReverbTime (double floorAbsorption, double ceilingAbsorption, double wallAbsorption, double frequency) const;
};
