#pragma once

#include "package/PackageRooms.h"

namespace qeltest
{
    /** A package file's impulse, synthesised once for all the tests of a test program. */
    const AudioBuffer<float>& synthesisedImpulse (const PackageEntry& entry);

    /** The two channels a listener hears from one source: left and right, or L->L and R->R. */
    std::pair<int, int> outerChannels (const PackageEntry& entry);

    /** The room of that name. */
    const RoomModel& packageRoom (const String& name);
}
