/*
 * Gives the package's tests their synthesised impulses and looks up rooms by name, keeping each
 * impulse under its file name once it has been made.
 */
#include "SynthesisedPackage.h"
#include "package/RoomImpulseSynthesiser.h"

namespace qeltest
{
    const AudioBuffer<float>& synthesisedImpulse (const PackageEntry& entry)
    {
        // Elements of a std::map stay where they are, so references handed out earlier survive
        // later insertions.
        static std::map<String, AudioBuffer<float>> impulses;
        auto found = impulses.find (entry.fileName);
        if (found == impulses.end())
            found = impulses.emplace (entry.fileName, synthesiseRoomImpulse (*entry.room, entry.trueStereo, packageSampleRate)).first;
        return found->second;
    }

    std::pair<int, int> outerChannels (const PackageEntry& entry)
    {
        return entry.trueStereo ? std::make_pair (0, 3) : std::make_pair (0, 1);
    }

    const RoomModel& packageRoom (const String& name)
    {
        for (auto& room : getPackageRooms())
            if (room.name == name)
                return room;
        throw std::runtime_error ("no room " + name.toStdString());
    }
}
