/*
 * Runs the impulse file reader on files crafted byte by byte and checks four things after each
 * read: the returned flag, the exact log, what was loaded and what was left alone. A table of
 * cases drives one parameterised test; each case builds its bytes only when its test runs, writes
 * them to a scratch folder and reads them into a document that already holds content. That earlier
 * content shows whether a refused header left the document untouched or a read replaced it.
 * Separate tests cover headers with stray bytes or a DOCTYPE, including a save and reload, a path
 * that does not exist, and a file without read permission.
 */
#include "impulse/QEL_ImpulseFile.h"
#include "FileLayout.h"
#include "support/FaultInjection.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace qeltest;

namespace
{
    using Channels = std::vector<std::vector<float>>;
    // Passed to audioPayload to scramble samples, and also expected as a result: where a scrambled
    // block announces more samples than it carries, the missing ones come out as floatOf (word)
    // instead of 0. In "count_beyond_payload_scrambled", 4 announced and 2 present give 1, 2 and
    // then this word twice.
    const uint32 word = QEL_ImpulseFile::sampleScrambleWord;

    // Starts a crafted file: the header goes inside the outer document, and callers append blocks
    // or marked records behind it. The version written in headerXml decides which of the two
    // layouts the reader expects, so the appended data has to match it.
    FileBytes withHeader (const String& headerXml)
    {
        FileBytes bytes;
        bytes.text (outerDocument (headerDocument (headerXml)));
        return bytes;
    }

    // One row of the table. The last two members have defaults, so a row names them only when it
    // brings a picture or a sample rate other than 48000.
    struct ReadCase
    {
        // Becomes the last part of the test's name, so it may hold only letters, digits and
        // underscores and must be unique within the table.
        const char* title;
        // A function and not ready bytes, because the table is filled at program start. The header
        // of 65 MiB of spaces and the padding of 4 MiB exist only while their own test runs, and a
        // filtered run does not build them.
        std::function<FileBytes()> build;
        // What readQelFile returns. False does not mean that nothing was loaded: when header and
        // blocks disagree, the document still takes the samples from the blocks. A skipped block
        // does not by itself give false either. With a header announcing 0 samples and one
        // unreadable block, the counts agree and the result is true.
        bool result;
        const char* log;                   // "{P}" stands for each "Position <offset>\n" line
        // The buffer is rectangular: its channel count is the highest accepted index plus one, its
        // length the longest accepted count, and gaps are zero. Blocks for channels 0 and 2 with
        // two samples each give three channels, the middle one silent. Channels { {} } is one
        // channel without samples, as a read without any usable block leaves it, and is not the
        // same as std::nullopt.
        std::optional<Channels> channels;  // none: the document keeps what it had
        // The default is the picture set by fillWithPreviousContent, so the two strings must stay
        // equal. A file without a picture block keeps the earlier picture even when its samples
        // replace the earlier ones.
        const char* picture = "old";
        // Differs from the 44100 of the earlier buffer, so a rate that was not taken from the
        // header shows up. It is compared only for rows that expect channels.
        double sampleRate = 48000.0;
    };

    // Announces one channel of three samples, for rows whose blocks also end up with three. In
    // "same_channel_twice" the second block holds a single sample and overwrites only the first
    // position: 1, 2, 3 becomes 9, 2, 3, and the length still agrees with the header.
    const char* const header1x3 = "<QelImpulseFile version=\"2.1\" samplerate=\"48000\"><IRSamplePool number=\"1\">"
                                  "<AudioSampleData NumSamples=\"3\"/></IRSamplePool></QelImpulseFile>";

    // Logs are compared whole, so spelling and line breaks must match what the reader writes.
    // Sample counts are compared with the header only once the channel counts agree, and against
    // the common buffer length: for 5 and 1 announced and blocks of 3 and 1, both channels are
    // reported against 3. The size text 4294967318 is 2^32 + 22; cut to 32 bits it would pass as
    // 22, so the row shows that the reader refuses it instead of wrapping.
    const ReadCase readCases[] = {
        { "no_blocks", [] { return withHeader (poolHeader ("2.1", "1", { 0 })); },
          true, "Read HeaderVersion > 2.0\nNumChannels 1\nNumSamples 0\n", Channels { {} } },

        { "no_blocks_but_two_channels_in_header", [] { return withHeader (poolHeader ("2.1", "2", {})); },
          false, "Read HeaderVersion > 2.0\nNumChannels 1\nNumSamples 0\nchannels in xml (2 != channels in blocks (1)\n",
          Channels { {} } },

        { "channels_0_and_2_only",
          [] { return withHeader (poolHeader ("2.1", "2", { 2, 2 }))
                        .block (FileBytes::audioPayload (0, { 1, 2 })).block (FileBytes::audioPayload (2, { 3, 4 })); },
          false, "Read HeaderVersion > 2.0\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =2\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =2\nfloatsizestr =2\n"
                 "NumChannels 3\nNumSamples 2\nchannels in xml (2 != channels in blocks (3)\n",
          Channels { { 1, 2 }, { 0, 0 }, { 3, 4 } } },

        { "channels_of_different_lengths",
          [] { return withHeader (poolHeader ("2.1", "2", { 5, 1 }))
                        .block (FileBytes::audioPayload (0, { 1, 2, 3 })).block (FileBytes::audioPayload (1, { 4 })); },
          false, "Read HeaderVersion > 2.0\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =3\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =1\nfloatsizestr =1\n"
                 "NumChannels 2\nNumSamples 3\n"
                 "samples in xml (5) != samples in blocks (3)\nsamples in xml (1) != samples in blocks (3)\n",
          Channels { { 1, 2, 3 }, { 4, 0, 0 } } },

        { "count_beyond_payload",
          [] { return withHeader (poolHeader ("2.1", "1", { 4 }))
                        .block (FileBytes::audioPayload ("AUDIODATA", "0", "4", { 1, 2 })); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =4\n"
                "NumChannels 1\nNumSamples 4\n",
          Channels { { 1, 2, 0, 0 } } },

        { "count_beyond_payload_scrambled",
          [] { return withHeader (poolHeader ("2.1", "1", { 4 }, " crypted=\"true\""))
                        .block (FileBytes::audioPayload ("AUDIODATA", "0", "4", { 1, 2 }, word)); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =4\n"
                "NumChannels 1\nNumSamples 4\n",
          Channels { { 1, 2, floatOf (word), floatOf (word) } } },

        { "payload_cut_short_by_the_end_of_the_file",
          [] { return withHeader (header1x3).block (FileBytes::audioPayload ("AUDIODATA", "0", "3", { 1, 2 }), "BLOCK", String ("100")); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =3\n"
                "NumChannels 1\nNumSamples 3\n",
          Channels { { 1, 2, 0 } } },

        // The reader makes room for what the header announces; what the
        // blocks bring decides the buffer all the same.
        { "header_announces_more_than_the_blocks_bring",
          [] { return withHeader (poolHeader ("2.1", "3", { 4, 4, 4 }))
                        .block (FileBytes::audioPayload (1, { 1, 2 }))
                        .block (FileBytes::picturePayload (String::repeatedString ("padding ", 8))); },
          false, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =1\nfloatsizestr =2\n"
                 "{P}read BLOCK-tag\nRead Picture\n"
                 "NumChannels 2\nNumSamples 2\nchannels in xml (3 != channels in blocks (2)\n",
          Channels { { 0, 0 }, { 1, 2 } }, "padding padding padding padding padding padding padding padding " },

        { "header_announces_less_than_the_blocks_bring",
          [] { return withHeader (poolHeader ("2.1", "1", { 1 }, " crypted=\"true\""))
                        .block (FileBytes::audioPayload (0, { 1 }, word))
                        .block (FileBytes::audioPayload ("AUDIODATA", "2", "3", { 4, 5 }, word)); },
          false, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =2\nfloatsizestr =3\n"
                 "NumChannels 3\nNumSamples 3\nchannels in xml (1 != channels in blocks (3)\n",
          Channels { { 1, 0, 0 }, { 0, 0, 0 }, { 4, 5, floatOf (word) } } },

        { "same_channel_twice",
          [] { return withHeader (header1x3).block (FileBytes::audioPayload (0, { 1, 2, 3 })).block (FileBytes::audioPayload (0, { 9 })); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =3\n"
                "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\nNumChannels 1\nNumSamples 3\n",
          Channels { { 9, 2, 3 } } },

        { "unknown_block",
          [] { return withHeader (poolHeader ("2.1", "1", { 1 }))
                        .block (FileBytes::picturePayload ("thumb", "THUMBNAIL")).block (FileBytes::audioPayload (0, { 5 })); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nunknown Block THUMBNAIL\n"
                "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\nNumChannels 1\nNumSamples 1\n",
          Channels { { 5 } } },

        { "bytes_after_the_last_block",
          [] { return withHeader (poolHeader ("2.1", "1", { 1 })).block (FileBytes::audioPayload (0, { 5 })).mark().text ("trailing"); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\n"
                "{P}unkown tag trailing\nCan't open Memoryblock\nNumChannels 1\nNumSamples 1\n",
          Channels { { 5 } } },

        { "size_text_with_a_sign",
          [] { return withHeader (poolHeader ("2.1", "1", { 0 })).block (FileBytes::audioPayload (0, { 5 }), "BLOCK", String ("+22")); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nCan't open Memoryblock\nNumChannels 1\nNumSamples 0\n",
          Channels { {} } },

        { "size_text_with_a_space",
          [] { return withHeader (poolHeader ("2.1", "1", { 0 })).block (FileBytes::audioPayload (0, { 5 }), "BLOCK", String (" 22")); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nCan't open Memoryblock\nNumChannels 1\nNumSamples 0\n",
          Channels { {} } },

        { "size_text_beyond_32_bits",
          [] { return withHeader (poolHeader ("2.1", "1", { 0 })).block (FileBytes::audioPayload (0, { 5 }), "BLOCK", String ("4294967318")); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nCan't open Memoryblock\nNumChannels 1\nNumSamples 0\n",
          Channels { {} } },

        { "empty_size_text",
          [] { return withHeader (poolHeader ("2.1", "1", { 1 })).block ({}, "BLOCK", String()).block (FileBytes::audioPayload (0, { 5 })); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nunknown Block \n"
                "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\nNumChannels 1\nNumSamples 1\n",
          Channels { { 5 } } },

        { "tags_and_types_in_other_letter_case",
          [] { return withHeader (poolHeader ("2.1", "1", { 1 }))
                        .block (FileBytes::picturePayload ("first", "picture"), "block")
                        .block (FileBytes::audioPayload ("Audiodata", "0", "1", { 5 }), "Block")
                        .block (FileBytes::picturePayload ("second", "Picture"), "bLoCk"); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead Picture\n"
                "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\n"
                "{P}read BLOCK-tag\nRead Picture\nNumChannels 1\nNumSamples 1\n",
          Channels { { 5 } }, "second" },

        { "bad_channel_or_count_text_skips_the_block",
          [] { return withHeader (poolHeader ("2.1", "1", { 0 }))
                        .block (FileBytes::audioPayload ("AUDIODATA", "x1", "1", { 5 }))
                        .block (FileBytes::audioPayload ("AUDIODATA", "0", "-1", { 5 }))
                        .block (FileBytes::audioPayload ("AUDIODATA", "4294967296", "1", { 5 })); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =x1\nfloatsizestr =1\n"
                "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =-1\n"
                "{P}read BLOCK-tag\nRead AudioData\nchannelstr =4294967296\nfloatsizestr =1\nNumChannels 1\nNumSamples 0\n",
          Channels { {} } },

        { "scrambled_samples",
          [] { return withHeader (poolHeader ("2.1", "1", { 2 }, " crypted=\"true\"")).block (FileBytes::audioPayload (0, { 0.5f, -1.0f }, word)); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =2\n"
                "NumChannels 1\nNumSamples 2\n",
          Channels { { 0.5f, -1.0f } } },

        { "no_IRSamplePool",
          [] { return withHeader ("<QelImpulseFile version=\"2.1\" samplerate=\"48000\"/>").block (FileBytes::audioPayload (0, { 5 })); },
          false, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\n"
                 "NumChannels 1\nNumSamples 1\nkeinen IRSamplePool\n",
          Channels { { 5 } } },

        { "IRSamplePool_without_number",
          [] { return withHeader (poolHeader ("2.1", "", { 1 })).block (FileBytes::audioPayload (0, { 5 })); },
          false, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\n"
                 "NumChannels 1\nNumSamples 1\n",
          Channels { { 5 } } },

        { "outer_element_without_cfh_data_is_the_header",
          [] { FileBytes b; b.text (String (xmlDeclaration) + "<qelimpulsefile version=\"2.1\" samplerate=\"8000\"><irsamplepool number=\"1\">"
                                   "<audiosampledata NumSamples=\"1\"/></irsamplepool></qelimpulsefile>");
               // With no cfh_data the outer element itself serves as the header, and the block
               // follows as usual. The lower-case element names show that they are matched without
               // regard to case, and the rate of 8000 that it was this element that was read.
               return b.block (FileBytes::audioPayload (0, { 5 })); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =1\n"
                "NumChannels 1\nNumSamples 1\n",
          Channels { { 5 } }, "old", 8000.0 },

        { "empty_cfh_data_is_no_header_text",
          [] { FileBytes b; b.text ("<QelImpulseFile version=\"2.1\" cfh_data=\"\" samplerate=\"8000\"><IRSamplePool number=\"1\"/></QelImpulseFile>");
               // The empty attribute counts as absent, so version, rate and pool come from the
               // outer element. No block follows: the buffer gets one channel without samples,
               // which agrees with the pool's number of 1, and the read succeeds.
               return b; },
          true, "Read HeaderVersion > 2.0\nNumChannels 1\nNumSamples 0\n", Channels { {} }, "old", 8000.0 },

        { "file_cut_inside_the_outer_document",
          [] { FileBytes b;
               // The same header as in "no_blocks", which reads successfully, so the cut alone is
               // what makes this file fail.
               auto outer = outerDocument (headerDocument (poolHeader ("2.1", "1", { 0 })));
               auto cut = outer.substring (0, outer.length() - 20);
               // Written with raw and an exact byte count, which does not include a terminating
               // zero, so the file simply stops in the middle of the XML.
               return b.raw (cut.toRawUTF8(), cut.getNumBytesAsUTF8()); },
          false, "Read HeaderParseError\n", std::nullopt },

        { "empty_file", [] { return FileBytes(); }, false, "Read HeaderParseError\n", std::nullopt },

        { "bad_marker",
          [] { FileBytes b;
               // Only the last digit of the marker changes; everything else is the file of
               // "no_blocks". If outerDocument no longer contained this text, replace would change
               // nothing, the file would read successfully and this row would fail.
               auto outer = outerDocument (headerDocument (poolHeader ("2.1", "1", { 0 }))).replace ("abe6f4214", "abe6f4215");
               return b.text (outer); },
          false, "Read HeaderParseError\n", std::nullopt },

        { "header_text_that_is_not_xml",
          [] { FileBytes b;
               // The outer document is well formed and its cfh_data unpacks; it is the unpacked
               // text that does not parse. The log has no "Header refused" line here, as that one
               // appears for the limits on depth and length.
               return b.text (String (xmlDeclaration) + "<QelImpulseFile version=\"2.1\" cfh_data=\"" + compressWithZlib ("no xml <here") + "\"/>"); },
          false, "Read HeaderParseError\n", std::nullopt },

        { "version_2_0_records",
          [] { return withHeader (poolHeader ("2.0", "2", { 2, 2 }))
                        .mark().text ("AUDIODATA").text ("0").text ("2").samples ({ 1, 2 })
                        .mark().text ("JUNK")
                        .mark().text ("audiodata").text ("1").text ("2").samples ({ 3, 4 }); },
          true, "Read HeaderKompatiblitaesmodus 2.0\n{P}Read AudioData\n{P}{P}Read AudioData\nNumChannels 2\nNumSamples 2\n",
          Channels { { 1, 2 }, { 3, 4 } } },

        // Each zero byte is a record of its own (an empty text), however
        // long the run, and a run may cross the reader's blocks.
        { "version_2_0_runs_of_zero_bytes_between_records",
          [] { const MemoryBlock zero (1, true);
               // The three mark() calls before each run stand for the three positions that are
               // written out; further records of the run are only counted. The first run is 1 + 1
               // + 6000 = 6002 zero bytes, so 3 lines and "5999 more". The second is 1 + 1 + 3 =
               // 5, so 3 lines and "2 more". The sample data before a run has to end exactly where
               // its count says, or the records would start elsewhere.
               return withHeader (poolHeader ("2.0", "2", { 2, 2 }))
                        .mark().text ("AUDIODATA").text ("0").text ("2").samples ({ 1, 2 })
                        .mark().raw (zero).mark().raw (zero).mark().raw (MemoryBlock (6000, true))
                        .mark().text ("audiodata").text ("1").text ("2").samples ({ 3, 4 })
                        .mark().raw (zero).mark().raw (zero).mark().raw (MemoryBlock (3, true)); },
          true, "Read HeaderKompatiblitaesmodus 2.0\n{P}Read AudioData\n{P}{P}{P}... and 5999 more of the same\n"
                "{P}Read AudioData\n{P}{P}{P}... and 2 more of the same\nNumChannels 2\nNumSamples 2\n",
          Channels { { 1, 2 }, { 3, 4 } } },

        { "no_version_reads_version_2_0_records",
          [] { return withHeader (poolHeader ("", "1", { 2 }, " crypted=\"true\""))
                        .mark().text ("AUDIODATA").text ("0").text ("2").samples ({ 1, -2 }, word); },
          true, "Read HeaderKompatiblitaesmodus 2.0\n{P}Read AudioData\nNumChannels 1\nNumSamples 2\n",
          Channels { { 1, -2 } } },

        { "version_2_0_signs_spaces_and_a_negative_channel",
          [] { return withHeader (poolHeader ("1.5", "2", { 2, 2 }))
                        .mark().text ("AUDIODATA").text ("-1").text ("2").samples ({ 8, 9 })
                        .mark().text ("AUDIODATA").text (" +1").text ("2 samples").samples ({ 3, 4 })
                        .mark().text ("AUDIODATA").text ("x").text ("1").samples ({ 5 }); },
          true, "Read HeaderKompatiblitaesmodus 2.0\n{P}Read AudioData\n{P}Read AudioData\n{P}Read AudioData\n"
                "NumChannels 2\nNumSamples 2\n",
          Channels { { 5, 0 }, { 3, 4 } } },

        // Counts and channel indexes far beyond what the file can hold are
        // damaged blocks, skipped, so they cannot make the reader allocate
        // without bound; the checks then decide. 20 million samples are more
        // than 16 Mi and than four per byte of this small file.
        { "sample_count_far_beyond_the_file",
          [] { return withHeader (poolHeader ("2.1", "1", { 2 }))
                        .block (FileBytes::audioPayload ("AUDIODATA", "0", "20000000", { 1, 2 })); },
          false, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =20000000\n"
                 "NumChannels 1\nNumSamples 0\nsamples in xml (2) != samples in blocks (0)\n",
          Channels { {} } },

        { "channel_index_far_beyond_any_file",
          [] { return withHeader (poolHeader ("2.1", "1", { 2 }))
                        .block (FileBytes::audioPayload ("AUDIODATA", "1024", "2", { 1, 2 }))
                        .block (FileBytes::audioPayload (0, { 3, 4 })); },
          true, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nRead AudioData\nchannelstr =1024\nfloatsizestr =2\n"
                "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =2\nNumChannels 1\nNumSamples 2\n",
          Channels { { 3, 4 } } },

        { "version_2_0_sample_count_far_beyond_the_file",
          [] { return withHeader (poolHeader ("2.0", "1", { 0 })).mark().text ("AUDIODATA").text ("0").text ("20000000").samples ({ 1 }); },
          true, "Read HeaderKompatiblitaesmodus 2.0\n{P}Read AudioData\nNumChannels 1\nNumSamples 0\n",
          Channels { {} } },

        // The framework's parser recurses per level: this depth would
        // overflow its stack, in the outer document as in the header.
        { "outer_document_nested_too_deep",
          [] { return FileBytes().text (String (xmlDeclaration) + String::repeatedString ("<a>", 100000)
                                        + String::repeatedString ("</a>", 100000)); },
          false, "Read HeaderParseError\nHeader refused: nested deeper than 2048 levels\n", std::nullopt },

        { "header_nested_too_deep",
          [] { return withHeader ("<QelImpulseFile version=\"2.1\">" + String::repeatedString ("<a>", 100000)
                                  + String::repeatedString ("</a>", 100000) + "</QelImpulseFile>"); },
          false, "Read HeaderParseError\nHeader refused: nested deeper than 2048 levels\n", std::nullopt },

        // A header that inflates beyond 64 MiB is taken for a zip bomb, even
        // when the text would parse.
        { "header_inflating_beyond_the_bound",
          [] { return withHeader ("<QelImpulseFile version=\"2.1\"><IRSamplePool number=\"1\"><AudioSampleData NumSamples=\"0\"/>"
                                  "</IRSamplePool>" + String::repeatedString (" ", 65 << 20) + "</QelImpulseFile>"); },
          false, "Read HeaderParseError\nHeader refused: header text longer than 67108864 bytes\n", std::nullopt },

        // Room made for the header's layout counts too: the buffer takes the
        // larger channel count and the larger sample count of the two. Each
        // block alone would fit; the buffer it would make does not (1024 x 16
        // Mi samples, or 1024 x 1 Mi), so it is skipped, not allocated.
        { "block_beyond_the_room_made_for_many_channels",
          [] { return withHeader (poolHeader ("2.1", "1024", { 1 }))
                        .block (FileBytes::picturePayload (String::repeatedString ("x", 4096), "PADDING"))
                        .block (FileBytes::audioPayload ("AUDIODATA", "0", "16777216", {})); },
          false, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nunknown Block PADDING\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =16777216\n"
                 "NumChannels 1\nNumSamples 0\nchannels in xml (1024 != channels in blocks (1)\n",
          Channels { {} } },

        { "block_beyond_the_room_made_for_long_channels",
          [] { return withHeader (poolHeader ("2.1", "1", { 1 << 20 }))
                        .block (FileBytes::picturePayload (String::repeatedString ("x", 4 << 20), "PADDING"))
                        .block (FileBytes::audioPayload ("AUDIODATA", "1023", "1", { 5 }))
                        .block (FileBytes::audioPayload (0, { 1, 2 })); },
          false, "Read HeaderVersion > 2.0\n{P}read BLOCK-tag\nunknown Block PADDING\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =1023\nfloatsizestr =1\n"
                 "{P}read BLOCK-tag\nRead AudioData\nchannelstr =0\nfloatsizestr =2\n"
                 "NumChannels 1\nNumSamples 2\nsamples in xml (1048576) != samples in blocks (2)\n",
          Channels { { 1, 2 } } },

        { "version_2_0_record_beyond_the_room_made_for_many_channels",
          [] { return withHeader (poolHeader ("2.0", "1024", { 1 }))
                        .mark().text (String::repeatedString ("x", 4096))
                        .mark().text ("AUDIODATA").text ("0").text ("16777216"); },
          false, "Read HeaderKompatiblitaesmodus 2.0\n{P}{P}Read AudioData\n"
                 "NumChannels 1\nNumSamples 0\nchannels in xml (1024 != channels in blocks (1)\n",
          Channels { {} } },

        { "version_2_0_count_beyond_the_file",
          [] { return withHeader (poolHeader ("2.0", "1", { 3 })).mark().text ("AUDIODATA").text ("0").text ("3").samples ({ 1 }); },
          true, "Read HeaderKompatiblitaesmodus 2.0\n{P}Read AudioData\nNumChannels 1\nNumSamples 3\n",
          Channels { { 1, 0, 0 } } },
    };

    // Holds no state: the document, the folder and the bytes are made anew inside the test body,
    // so the rows cannot influence each other.
    class ReadCraftedFile : public testing::TestWithParam<ReadCase> {};

    /** A document holding something already, to show what a read keeps. */
    void fillWithPreviousContent (QEL_ImpulseFile& doc)
    {
        // No header in the table carries presets, so after a read that got past the header the
        // list must be empty, and after a refused header it must still hold this one name.
        doc.addPreset ("Before", "b");
        // Shape, rate and the value 7 are chosen to differ from what the rows expect after a
        // successful header, so leftovers cannot pass for loaded samples.
        doc.samples = new QEL_QelSampleBuffer (1, 3, 44100.0);
        for (int i = 0; i < 3; ++i)
            doc.samples->setSample (0, i, 7.0f);
        doc.pictureData = "old";
        // Both texts have to be gone after any read, failed ones included: the log is replaced or
        // emptied, and the error text is emptied unless the file is missing.
        doc.readLog = "stale";
        doc.errorText = "stale";
    }

    // Compares shape and samples. A failing ASSERT here ends only this helper, not the calling
    // test, but it does keep the later lines from reading beyond a buffer of the wrong shape.
    void expectChannels (const QEL_QelSampleBuffer& buffer, const Channels& expected)
    {
        ASSERT_EQ (buffer.getNumChannels(), (int) expected.size());
        for (size_t c = 0; c < expected.size(); ++c)
        {
            // The buffer has one length for all its channels, so each expected list must be
            // written out to the full length, with the zeros that pad shorter blocks.
            ASSERT_EQ (buffer.getNumSamples(), (int) expected[c].size());
            // An empty vector may return a null data(), which memcmp must not be given even for a
            // length of 0.
            if (expected[c].empty())
                continue;

            // Compares bits and not values. With == a NaN would differ from itself and -0.0 would
            // pass for 0.0, while samples made from the scramble word must match exactly, whatever
            // number they form.
            EXPECT_EQ (std::memcmp (buffer.getReadPointer ((int) c), expected[c].data(), expected[c].size() * sizeof (float)), 0)
                << "channel " << c;
        }
    }
}

// Takes one row through build, write, read and compare. The checks common to all rows come first;
// then the row's channels decide whether the document must hold new content or exactly what it
// held before.
TEST_P (ReadCraftedFile, GivesResultLogAndContent)
{
    const auto& c = GetParam();
    ScratchFolder folder;
    auto file = folder / "Crafted.qel";
    // Kept for the whole test because the same object later supplies the offsets for the expected
    // log.
    auto bytes = c.build();
    // Stops here on failure, since a file that was not written would make the read fail for
    // another reason than the one the row is about.
    ASSERT_TRUE (bytes.writeTo (file));

    QEL_ImpulseFile doc;
    fillWithPreviousContent (doc);
    // Used only in the branch that expects the buffer to be unchanged, and there only compared,
    // not followed. Once a read has replaced the buffer this pointer must not be dereferenced.
    auto* previousSamples = doc.samples;

    EXPECT_EQ (doc.readQelFile (file.getFullPathName()), c.result);
    // Offsets depend on the length of the compressed header, so rows cannot spell them out. The
    // expected log gets them from the positions noted while the bytes were built, one for each
    // "{P}" in order.
    EXPECT_EQ (doc.readLog, bytes.expandMarks (c.log));
    // Damaged content is reported through the log and the return value. The error text stays empty
    // even when the header is refused; it is filled when the file does not exist.
    EXPECT_TRUE (doc.errorText.isEmpty());
    EXPECT_EQ (doc.pictureData, String (c.picture));
    EXPECT_EQ (doc.container->getNumAttributes(), 1);

    if (c.channels.has_value())
    {
        // Checked for rows with a false result as well: once the header is accepted the earlier
        // presets are dropped, even if the counts disagree later.
        EXPECT_TRUE (doc.getPresetNames().isEmpty());
        EXPECT_EQ (doc.sampleSource, 1);
        ASSERT_NE (doc.samples, nullptr);
        EXPECT_EQ (doc.samples->sampleRate, c.sampleRate);
        expectChannels (*doc.samples, *c.channels);
    }
    else
    {
        EXPECT_EQ (doc.getPresetNames(), StringArray ("Before"));
        EXPECT_EQ (doc.sampleSource, 0);
        // The very same buffer object must remain, not an equal copy. The line after it makes sure
        // that its samples were not overwritten in place.
        EXPECT_EQ (doc.samples, previousSamples);
        expectChannels (*doc.samples, { { 7, 7, 7 } });
    }
}

// The last argument names each test after its row's title. Without it the tests would carry only
// the row's index, which shifts whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P (Layout, ReadCraftedFile, testing::ValuesIn (readCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.title); });

// Headers as other tools or damaged disks leave them: a stray byte that is not
// UTF-8 costs its character, a DOCTYPE without an internal subset nothing, and
// a broken checksum after whole zlib data nothing; the presets come through.
TEST (ReadQelFile, HeadersFromOtherToolsReadWithTheirPresets)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // Works on std::string so that bytes which are not UTF-8 reach the file unchanged. One channel
    // of two samples matches the block written below, so whether a case reads depends on its
    // header text alone.
    auto header = [] (const std::string& presetName)
    {
        return "<QelImpulseFile version=\"2.1\" samplerate=\"48000\"><IRSamplePool number=\"1\"><AudioSampleData NumSamples=\"2\"/>"
               "</IRSamplePool><presets><Preset preset_name=\"" + presetName + "\" preset_data=\"&lt;data/&gt;\"/>"
               "<Preset preset_name=\"Hall\" preset_data=\"h\"/></presets></QelImpulseFile>\r\n";
    };
    // Places the DOCTYPE between the XML declaration and the root element, where XML allows it; by
    // default there is none.
    auto outer = [&] (const String& cfhData, const std::string& doctype = {})
    {
        return declaration + doctype + "<QelImpulseFile version=\"2.1\" cfh_data=\"" + cfhData.toStdString() + "\"/>\r\n";
    };
    // A zlib stream ends with its Adler-32 checksum. XOR with a value other than zero is certain
    // to change the last byte, so the checksum is wrong while the compressed data before it stays
    // whole.
    auto flipLastByte = [] (MemoryBlock& stream) { static_cast<uint8*> (stream.getData())[stream.getSize() - 1] ^= 0x5a; };

    // Expected presets are listed in sorted order. The stray bytes stand directly before the
    // closing quote of the attribute: \xe9 and \xc3 both announce following bytes that do not
    // come. Each must turn into one U+FFFD (ef bf bd) without swallowing the quote, or the element
    // would no longer parse.
    struct Case { const char* what; std::string outerDocument; bool reads; StringArray presets; };
    const Case cases[] =
    {
        { "a Latin-1 byte in a preset name", outer (compressBytesWithZlib (declaration + header ("Caf\xe9"))),
          true, { String::fromUTF8 ("Caf\xef\xbf\xbd"), "Hall" } },
        { "a byte cut from its sequence", outer (compressBytesWithZlib (declaration + header ("R\xc3"))),
          true, { "Hall", String::fromUTF8 ("R\xef\xbf\xbd") } },
        { "a DOCTYPE in the header", outer (compressBytesWithZlib (declaration + "<!DOCTYPE QelImpulseFile>\r\n" + header ("Room"))),
          true, { "Hall", "Room" } },
        { "a DOCTYPE in the outer document", outer (compressBytesWithZlib (declaration + header ("Room")), "<!DOCTYPE QelImpulseFile>"),
          true, { "Hall", "Room" } },
        { "a broken Adler-32 trailer", outer (compressBytesWithZlib (declaration + header ("Room"), flipLastByte)),
          true, { "Hall", "Room" } },
        { "a DOCTYPE with an internal subset",
          outer (compressBytesWithZlib (declaration + "<!DOCTYPE QelImpulseFile [<!ENTITY r \"Room\">]>" + header ("&r;"))),
          false, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder folder;
        auto file = folder / "Other tool.qel";
        FileBytes bytes;
        // The size plus one takes in the zero that c_str() guarantees, which ends the outer
        // document before the block begins. The text goes in as raw bytes, so no string conversion
        // touches it on the way.
        bytes.raw (c.outerDocument.c_str(), c.outerDocument.size() + 1).block (FileBytes::audioPayload (0, { 0.5f, -0.5f }));
        ASSERT_TRUE (bytes.writeTo (file));

        QEL_ImpulseFile doc;
        EXPECT_EQ (doc.load (file.getFullPathName()), c.reads) << doc.readLog;

        if (! c.reads)
        {
            // The whole log, so a refusal because of the internal subset adds no line of its own.
            // The case expects no presets, and the checks below index into that list, hence the
            // continue.
            EXPECT_EQ (doc.readLog, "Read HeaderParseError\n");
            continue;
        }

        // A copy, so sorting it does not disturb the order in the document, which is compared
        // again after the reload.
        auto names = doc.getPresetNames();
        names.sort (false);
        EXPECT_EQ (names, c.presets);
        // The stored name is "Hall": the lookup ignores letter case.
        EXPECT_EQ (doc.getPresetData ("hall"), "h");
        // Picks the preset that is not "Hall". It sorts first when its name starts with "Caf" and
        // second when it starts with "R". Its name may contain U+FFFD and must still be found, and
        // its data must come back with &lt; and &gt; resolved.
        EXPECT_EQ (doc.getPresetData (c.presets[0] == "Hall" ? c.presets[1] : c.presets[0]), "<data/>");
        ASSERT_NE (doc.samples, nullptr);
        EXPECT_EQ (doc.samples->getSample (0, 1), -0.5f);

        // What the document holds now is valid text, and saves and reads back.
        auto saved = folder / "Saved.qel";
        ASSERT_TRUE (doc.save (saved.getFullPathName()));
        QEL_ImpulseFile again;
        ASSERT_TRUE (again.load (saved.getFullPathName()));
        // Compared without sorting, so saving and loading must keep the order of the presets as
        // well as their names.
        EXPECT_EQ (again.getPresetNames(), doc.getPresetNames());
    }
}

// A missing file is the case that uses the error text, with the full path in it, while the stale
// log is emptied and no reader line is written. Presets, picture and sample source stay as they
// were.
TEST (ReadQelFile, MissingFileSetsErrorTextAndKeepsTheDocument)
{
    ScratchFolder folder;
    auto missing = folder / "Missing.qel";

    QEL_ImpulseFile doc;
    fillWithPreviousContent (doc);

    EXPECT_FALSE (doc.readQelFile (missing.getFullPathName()));
    EXPECT_EQ (doc.errorText, "File not found: " + missing.getFullPathName());
    EXPECT_TRUE (doc.readLog.isEmpty());
    EXPECT_EQ (doc.getPresetNames(), StringArray ("Before"));
    EXPECT_EQ (doc.pictureData, "old");
    EXPECT_EQ (doc.sampleSource, 0);
}

TEST (ReadQelFile, UnreadableFileGivesTheStreamLine)
{
    // Root reads any file, so an unprivileged child tries it.
    ScratchFolder folder;
    auto file = folder / "Locked.qel";
    ASSERT_TRUE (withHeader (poolHeader ("2.1", "1", { 0 })).writeTo (file));
    ASSERT_TRUE (file.setReadOnly (true));
    // Takes away every permission, the owner's included. A process without root rights is then
    // refused even if it owns the file, while root would still get through.
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    // Checks go through Findings and not through EXPECT macros, because a failure noted by the
    // test framework inside a child process would not count in the parent.
    auto readAs = [&] (const ChildConditions& conditions)
    {
        return runInChild (conditions, [&] (Findings& f)
        {
            QEL_ImpulseFile doc;
            auto ok = doc.readQelFile (file.getFullPathName());
            f.check (! ok, "the locked file was read");
            // The file exists but cannot be opened, and that is reported in the log with the error
            // text left empty, the reverse of a missing file.
            f.check (doc.readLog == "Input Stream konnte nicht erstellt werden\n", "read log: " + doc.readLog);
            f.check (doc.errorText.isEmpty(), "error text: " + doc.errorText);
            f.check (doc.sampleSource == 0, "sample source " + String (doc.sampleSource));
        });
    };

    // The folder must be reachable for the child.
    chmod (folder.get().getFullPathName().toRawUTF8(), 0755);
    for (auto dir = folder.get().getParentDirectory(); dir != File ("/"); dir = dir.getParentDirectory())
        if (access (dir.getFullPathName().toRawUTF8(), X_OK) != 0)
            GTEST_SKIP() << "test folder not reachable";

    // Only root has to give up its rights for this. Any other user is already stopped by the
    // file's mode, so the child runs as it is.
    auto result = readAs (runningAsRoot() ? ChildConditions().asUnprivileged() : ChildConditions());
    EXPECT_TRUE (result.ok()) << result.describe();
}
