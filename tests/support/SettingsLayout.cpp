/*
 * Builds the contents of a settings file in a binary, a compressed or an XML form and writes such
 * bytes to disk. The binary and compressed forms wrap the same count-and-pairs body and differ in
 * their four-letter tag and the packing. Pairs go out in the order given, duplicates included.
 * Failures throw std::runtime_error, so a test cannot go on with a file that was not written.
 */
#include "support/SettingsLayout.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <zlib.h>

namespace qeltest
{
    namespace
    {
        void appendInt32LE (std::vector<uint8_t>& out, int32_t value)
        {
            // Shifting the unsigned copy moves plain bits whatever the sign. The lowest byte goes
            // first: 258 (0x102) becomes 02 01 00 00.
            auto bits = (uint32_t) value;
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back ((uint8_t) ((bits >> shift) & 0xff));
        }

        void appendZeroTerminated (std::vector<uint8_t>& out, const String& text)
        {
            auto utf8 = text.toStdString();
            out.insert (out.end(), utf8.begin(), utf8.end());
            out.push_back (0);
        }

        std::vector<uint8_t> countAndPairs (const SettingsPairs& pairs)
        {
            std::vector<uint8_t> out;
            // The count is of pairs, not of strings: the single pair "a", "b" gives 01 00 00 00 61
            // 00 62 00.
            appendInt32LE (out, (int32_t) pairs.size());
            for (auto& [name, value] : pairs)
            {
                appendZeroTerminated (out, name);
                appendZeroTerminated (out, value);
            }
            return out;
        }

        String escapeAttribute (const String& text)
        {
            // The ampersand has to go first; replaced later, it would turn the "&lt;" made from
            // "<" into "&amp;lt;".
            return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
        }
    }

    File settingsFileUnderHome()
    {
        // HOME is read on each call, so the path follows a ScopedHome that is alive at that
        // moment.
        auto* home = std::getenv ("HOME");
        if (home == nullptr)
            throw std::runtime_error ("HOME is not set");

        return File (String::fromUTF8 (home) + "/Music/Audio Music Apps/QEL Audio Tools/QEL.settings");
    }

    MemoryBlock binarySettings (const SettingsPairs& pairs)
    {
        std::vector<uint8_t> out { 'P', 'R', 'O', 'P' };
        auto body = countAndPairs (pairs);
        out.insert (out.end(), body.begin(), body.end());
        return MemoryBlock (out.data(), out.size());
    }

    MemoryBlock compressedSettings (const SettingsPairs& pairs, int level)
    {
        auto body = countAndPairs (pairs);
        std::vector<uint8_t> packed (compressBound ((uLong) body.size()));
        // Goes in as the buffer's capacity and comes back as the stream's length. compressBound
        // gives the largest size the result can have, so the buffer is normally longer than the
        // stream and only its first packedSize bytes may be copied.
        auto packedSize = (uLongf) packed.size();
        if (compress2 (packed.data(), &packedSize, body.data(), (uLong) body.size(), level) != Z_OK)
            throw std::runtime_error ("zlib could not compress");

        std::vector<uint8_t> out { 'C', 'P', 'R', 'P' };
        out.insert (out.end(), packed.begin(), packed.begin() + (std::ptrdiff_t) packedSize);
        return MemoryBlock (out.data(), out.size());
    }

    String xmlSettings (const SettingsPairs& pairs)
    {
        String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n");
        for (auto& [name, value] : pairs)
            xml << "  <VALUE name=\"" << escapeAttribute (name) << "\" val=\"" << escapeAttribute (value) << "\"/>\n";
        return xml + "</PROPERTIES>\n";
    }

    void writeBytes (const File& file, const MemoryBlock& bytes)
    {
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
            throw std::runtime_error ("could not write " + file.getFullPathName().toStdString());
    }
}
