// qel_impulse_info: the reader's verdict on impulse files, for support and
// package makers who need to see why an old file was refused.
//
//   qel_impulse_info [--json] FILE...
//
// For each file: whether it reads, the reader's log, the header's summary and
// the presets with the length of their data. Plain audio files go through the
// audio import, as QEL_ImpulseFile::load takes them. Exit status 0 when every
// file reads, 1 when one does not, 2 for a wrong command line.

#include "impulse/AsciiMatching.h"
#include "impulse/QEL_ImpulseFile.h"
#include "platform/UntrustedText.h"

#include <iostream>

namespace
{
    const char* const usageText =
        "usage: qel_impulse_info [--json] FILE...\n"
        "\n"
        "Reads each impulse file (.qel; other files through the audio import) as the\n"
        "setup program reads an old file, and prints whether it reads, the reader's\n"
        "log, the header's summary and the presets with the length of their data.\n"
        "\n"
        "  --json      one JSON array of the files' results on standard output\n"
        "  -h, --help  this text\n"
        "\n"
        "Exit status: 0 when every file reads, 1 when one does not, 2 for a wrong\n"
        "command line.\n";

    struct Preset
    {
        String name;
        // Bytes of the preset_data attribute's text as UTF-8, before any decoding.
        int dataLength;
    };

    // Everything the two output forms need from one file. It holds its own copy of the header, so
    // it outlives the document that read it.
    struct Verdict
    {
        String path;
        bool read = false;
        String errorText, readLog;
        std::unique_ptr<XmlElement> header;    // null when the file's header was not read
        std::vector<Preset> presets;
    };

    Verdict inspect (const String& path)
    {
        Verdict verdict;
        // A relative path is resolved against the working directory and an absolute one is kept,
        // so messages and results show the full path.
        verdict.path = File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();

        QEL_ImpulseFile document;
        verdict.read = document.load (verdict.path);
        verdict.errorText = document.errorText;
        verdict.readLog = document.readLog;

        // The reader replaces the header whenever it parses one, even when the
        // checks after it fail; the import only when it succeeds.
        auto headerRead = verdict.read || (verdict.readLog.startsWith ("Read Header")
                                           && ! verdict.readLog.startsWith ("Read HeaderParseError"));

        // A log starting "Read HeaderParseError" also starts with "Read Header", which is why the
        // condition above excludes it. Leaving here keeps header null and presets empty, which the
        // JSON shows as null and the text as "not read".
        if (! headerRead)
            return verdict;

        // A deep copy, because the document and its header are gone when this function returns.
        verdict.header = std::make_unique<XmlElement> (*document.header);

        // Element names match in any ASCII letter case, attribute names only as written. Children
        // with another name are skipped, and a preset without preset_data is listed with length 0.
        if (auto* presets = findChildIgnoringAsciiCase (*document.header, "presets"))
            for (auto* child : presets->getChildIterator())
                if (hasNameIgnoringAsciiCase (*child, "Preset"))
                    verdict.presets.push_back ({ child->getStringAttribute ("preset_name"),
                                                 (int) child->getStringAttribute ("preset_data").getNumBytesAsUTF8() });

        return verdict;
    }

    /** What the header announces: rate, version, scramble and the sample pool. */
    DynamicObject::Ptr headerSummary (const XmlElement& header)
    {
        DynamicObject::Ptr summary (new DynamicObject());
        // Attributes stay strings, exactly as the header has them, so the JSON shows them in
        // quotes. A missing one becomes an empty string.
        summary->setProperty ("samplerate", header.getStringAttribute ("samplerate"));
        summary->setProperty ("version", header.getStringAttribute ("version"));
        // Only the exact text "true" counts; "True", "1" or a missing attribute gives false.
        summary->setProperty ("crypted", header.getStringAttribute ("crypted") == "true");

        // Without a pool neither "channels" nor "samples" is set, and asText relies on that to
        // print "(no IRSamplePool)". A pool without sample entries still gets an empty "samples"
        // array.
        if (auto* pool = findChildIgnoringAsciiCase (header, "IRSamplePool"))
        {
            summary->setProperty ("channels", pool->getStringAttribute ("number"));
            Array<var> samples;

            for (auto* child : pool->getChildIterator())
                if (hasNameIgnoringAsciiCase (*child, "AudioSampleData"))
                    samples.add (child->getStringAttribute ("NumSamples"));

            summary->setProperty ("samples", samples);
        }

        return summary;
    }

    // Properties keep the order in which they are set, so the order here is the order of the keys
    // in the output.
    var asJson (const Verdict& verdict)
    {
        DynamicObject::Ptr object (new DynamicObject());
        object->setProperty ("file", verdict.path);
        object->setProperty ("read", verdict.read);
        object->setProperty ("errorText", verdict.errorText);
        object->setProperty ("readLog", verdict.readLog);
        // A void var stands for the missing header; writeJson turns it into null.
        object->setProperty ("header", verdict.header != nullptr ? var (headerSummary (*verdict.header).get()) : var());

        Array<var> presets;

        for (auto& preset : verdict.presets)
        {
            DynamicObject::Ptr entry (new DynamicObject());
            entry->setProperty ("name", preset.name);
            entry->setProperty ("dataLength", preset.dataLength);
            presets.add (entry.get());
        }

        object->setProperty ("presets", presets);
        return object.get();
    }

    /** A string as JSON: the framework's writer gives BEL as "\a" and codes
        that are no character as lone surrogates, neither of which is JSON.
        Text not valid UTF-8 has its stray bytes replaced first. */
    void writeJsonString (OutputStream& out, const String& text)
    {
        auto escape = [&out] (uint32 unit) { out << "\\u" << String::toHexString ((int) unit).paddedLeft ('0', 4); };
        out << '"';
        auto valid = UntrustedText::toValidUtf8 (text);

        for (auto c = valid.getCharPointer(); ! c.isEmpty();)
        {
            auto code = (uint32) c.getAndAdvance();

            switch (code)
            {
                case '"':   out << "\\\""; break;
                case '\\':  out << "\\\\"; break;
                case '\n':  out << "\\n"; break;
                case '\r':  out << "\\r"; break;
                case '\t':  out << "\\t"; break;

                default:
                    // Printable ASCII goes out as it is and all else is escaped, including 0x7f,
                    // so the result is plain ASCII whatever the terminal's encoding.
                    if (code >= 0x20 && code < 0x7f)
                        out << (char) code;
                    else if (code < 0x10000)
                        escape (code);
                    else
                    {
                        escape (0xd800 + ((code - 0x10000) >> 10));
                        escape (0xdc00 + ((code - 0x10000) & 0x3ff));
                    }
            }
        }

        out << '"';
    }

    // Writes the value at the current position and recurses for nested ones. `indent` is the
    // indentation of the line the value starts on: contents go two spaces deeper and the closing
    // bracket returns to it. Strings and property names both go through writeJsonString, since the
    // framework's own escaping won't do.
    void writeJson (OutputStream& out, const var& value, int indent)
    {
        auto newLine = [&out] (int spaces) { out << "\n" << String::repeatedString (" ", spaces); };

        if (auto* object = value.getDynamicObject())
        {
            out << '{';
            auto& properties = object->getProperties();

            for (int i = 0; i < properties.size(); ++i)
            {
                newLine (indent + 2);
                writeJsonString (out, properties.getName (i).toString());
                out << ": ";
                writeJson (out, properties.getValueAt (i), indent + 2);
                // JSON allows no comma after the last entry.
                out << (i + 1 < properties.size() ? "," : "");
            }

            newLine (indent);
            out << '}';
        }
        else if (auto* array = value.getArray())
        {
            out << '[';

            for (int i = 0; i < array->size(); ++i)
            {
                newLine (indent + 2);
                writeJson (out, array->getReference (i), indent + 2);
                out << (i + 1 < array->size() ? "," : "");
            }

            newLine (indent);
            out << ']';
        }
        else if (value.isString())
        {
            writeJsonString (out, value.toString());
        }
        else if (value.isBool())
        {
            out << ((bool) value ? "true" : "false");
        }
        else if (value.isVoid())
        {
            out << "null";
        }
        else
        {
            // Numbers end up here; in this tool that is a preset's dataLength.
            out << value.toString();
        }
    }

    String asText (const Verdict& verdict)
    {
        // A damaged file's readLog can run to many thousands of lines.
        MemoryOutputStream text;
        text << verdict.path << "\n"
             << "  result: " << (verdict.read ? "reads" : "does not read") << "\n";

        if (verdict.errorText.isNotEmpty())
            text << "  error: " << verdict.errorText << "\n";

        text << "  readLog:\n";

        // The extra indentation sets the log apart from the report's own lines. trimEnd keeps
        // trailing line breaks from adding blank ones.
        for (auto& line : StringArray::fromLines (verdict.readLog.trimEnd()))
            text << "    " << line << "\n";

        if (verdict.header == nullptr)
        {
            text << "  header: not read\n";
            return text.toUTF8();
        }

        auto summary = headerSummary (*verdict.header);
        // Void when the header has no pool; getArray then gives null and the list prints as "-".
        // Two entries with NumSamples 100 and 200 print as "100 200".
        auto samples = summary->getProperty ("samples");
        StringArray sampleCounts;

        if (auto* counts = samples.getArray())
            for (auto& count : *counts)
                sampleCounts.add (count.toString());

        text << "  header: samplerate " << summary->getProperty ("samplerate").toString()
             << ", channels " << (summary->hasProperty ("channels") ? summary->getProperty ("channels").toString() : "(no IRSamplePool)")
             << ", samples " << (sampleCounts.isEmpty() ? "-" : sampleCounts.joinIntoString (" "))
             << ", version " << summary->getProperty ("version").toString()
             << ", crypted " << (summary->getProperty ("crypted") ? "yes" : "no") << "\n"
             << "  presets: " << (int) verdict.presets.size() << "\n";

        for (auto& preset : verdict.presets)
            text << "    \"" << preset.name << "\": " << preset.dataLength << " bytes of data\n";

        return text.toUTF8();
    }

    // Gives one line for standard error. The reader's error text comes first; failing that, the
    // log's last line is put in brackets, and with an empty log only "does not read" remains.
    String reasonNotRead (const Verdict& verdict)
    {
        if (verdict.errorText.isNotEmpty())
            return verdict.errorText;

        auto lines = StringArray::fromLines (verdict.readLog.trimEnd());
        return "does not read" + (lines.isEmpty() ? String() : " (" + lines[lines.size() - 1] + ")");
    }
}

// Parses the whole command line before reading a file, so a wrong option stops the run with no
// partial results.
int main (int argc, char* argv[])
{
    bool json = false;
    StringArray paths;

    for (int i = 1; i < argc; ++i)
    {
        auto argument = String::fromUTF8 (argv[i]);

        // Ends the run at once, whatever follows. An unknown option further left has already
        // returned 2.
        if (argument == "-h" || argument == "--help")
        {
            std::cout << usageText;
            return 0;
        }

        if (argument == "--json")
        {
            json = true;
        }
        else if (argument.startsWithChar ('-'))
        {
            // A file whose name begins with a dash lands here too; written as ./-name it is taken
            // as a path.
            std::cerr << "qel_impulse_info: unknown option " << argument << "\n" << usageText;
            return 2;
        }
        else
        {
            paths.add (argument);
        }
    }

    if (paths.isEmpty())
    {
        std::cerr << usageText;
        return 2;
    }

    Array<var> results;
    auto allRead = true;

    for (auto& path : paths)
    {
        auto verdict = inspect (path);

        if (! verdict.read)
        {
            // One failure settles the exit status, but the remaining files are still inspected.
            // The reason goes to standard error, which keeps the JSON on standard output parsable.
            allRead = false;
            std::cerr << "qel_impulse_info: " << verdict.path << ": " << reasonNotRead (verdict) << std::endl;
        }

        // JSON results are collected because they form a single array. Text goes out file by file,
        // flushed so that it keeps its place among the messages on standard error.
        if (json)
            results.add (asJson (verdict));
        else
            std::cout << asText (verdict) << std::flush;
    }

    if (json)
    {
        MemoryOutputStream text;
        writeJson (text, results, 0);
        std::cout << text.toString() << std::endl;
    }

    return allRead ? 0 : 1;
}
