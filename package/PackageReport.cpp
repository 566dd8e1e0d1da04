/*
 * Measures the stereo files of a finished package archive and reports them as a Markdown table and
 * a PNG picture. The archive is unpacked to a temporary folder, each stereo entry is read and
 * measured, and the resulting list of rooms feeds both makeTable and drawPicture. A room's
 * position in that list fixes its colour and legend row, so the order must not change between the
 * drawing steps. Any entry that can't be read or measured ends the run before table or picture is
 * touched.
 */
#include "package/PackageReport.h"
#include "package/PackageRooms.h"
#include "package/RoomMeasurement.h"
#include "impulse/QEL_ImpulseFile.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"

namespace
{
    struct MeasuredRoom
    {
        // Borrowed from a package entry and still used after the loop over the entries has ended,
        // so the model has to outlive that loop.
        const RoomModel* room;
        RoomMeasurement measurement;
    };

    /** A line through points, started by the first. */
    struct Polyline
    {
        void add (Point<float> point)
        {
            // A JUCE path that gets lineTo before any start point begins at (0, 0), which would
            // draw a stray line from the picture's corner.
            if (started)
                path.lineTo (point);
            else
                path.startNewSubPath (point);
            started = true;
        }

        Path path;
        bool started = false;
    };

    // Spreads the hues evenly around the colour circle: with 4 rooms they are 0, 0.25, 0.5 and
    // 0.75. The index has to stay below count, since hue 1 is the same red as hue 0.
    Colour colourOf (size_t index, size_t count)
    {
        return Colour::fromHSV ((float) index / (float) count, 0.85f, 0.8f, 1.0f);
    }

    // Zero or less stands for "no value measured" and prints as a dash; 1.234 prints as "1.23".
    String formatSeconds (double seconds)
    {
        return seconds > 0.0 ? String (seconds, 2) : String ("-");
    }

    // Header, rule and rows are built separately, and each starts with the same eleven fixed
    // columns. A column added to one has to be added to the other two, or the Markdown table
    // breaks.
    String makeTable (const std::vector<MeasuredRoom>& rooms)
    {
        String header = "| Room | size (m) | source to pair (m) | intended T mid (s) | T30 mid (s) | EDT mid (s) | C80 mid (dB) | T30 8 kHz / mid"
                        " | early L/R correlation | bass ratio | echo density 20 / 50 ms |";
        String rule = "|---|---|---|---|---|---|---|---|---|---|---|";
        // Adds one column per band to header and rule together. Centres from 1000 up are labelled
        // in kHz, so 500 gives "T30 500 Hz" and 2000 gives "T30 2 kHz".
        for (auto centre : RoomMeasurement::bandCentres)
        {
            header << " T30 " << (centre < 1000.0 ? String ((int) centre) + " Hz" : String ((int) (centre / 1000.0)) + " kHz") << " |";
            rule << "---|";
        }

        StringArray lines { header, rule };
        for (auto& [room, m] : rooms)
        {
            auto size = String (room->width, 1) + " x " + String (room->depth, 1) + " x " + String (room->height, 1);
            String line = "| " + room->name + " | " + size + " | " + String (room->sourceDistance, 1)
                        + " | " + String (room->reverbTime, 2) + " | " + formatSeconds (m.t30Mid)
                        + " | " + formatSeconds (m.edtMid) + " | " + String (m.c80Mid, 1) + " | "
                        + String (m.t30[6] / m.t30Mid, 2) + " | " + String (m.earlyCorrelation, 2)
                        + " | " + String (m.getBassRatio(), 2)
                        + " | " + String (m.getEchoDensityAt (0.02), 2) + " / " + String (m.getEchoDensityAt (0.05), 2) + " |";
            // Relies on t30 having the order and length of bandCentres, from which the header's
            // columns were made.
            for (auto t30 : m.t30)
                line << " " << formatSeconds (t30) << " |";
            lines.add (line);
        }
        // Joining puts no newline after the last row, so one is added to end the text.
        return lines.joinIntoString ("\n") + "\n";
    }

    /** A plot area with a title, its grid lines labelled. */
    struct Panel
    {
        Rectangle<float> area;

        // The title, axis label and rotated label lie outside the area, so the area needs free
        // margins: 30 px above, 40 px below and a little over 50 px on the left.
        void drawFrame (Graphics& g, const String& title, const String& xLabel, const String& yLabel) const
        {
            g.setColour (Colours::black);
            g.drawRect (area, 1.0f);
            g.setFont (16.0f);
            g.drawText (title, area.withY (area.getY() - 30.0f).withHeight (24.0f), Justification::centred);
            g.setFont (13.0f);
            g.drawText (xLabel, area.withY (area.getBottom() + 22.0f).withHeight (18.0f), Justification::centred);
            g.saveState();
            // Turns a quarter anticlockwise about the centre of the text box drawn next: the box
            // is 300 wide and starts 150 left of the pivot. The label therefore stays centred on
            // the axis and reads upwards. Without the saved state, all later drawing would be
            // rotated too.
            g.addTransform (AffineTransform::rotation (-MathConstants<float>::halfPi, area.getX() - 44.0f, area.getCentreY()));
            g.drawText (yLabel, Rectangle<float> (area.getX() - 44.0f - 150.0f, area.getCentreY() - 9.0f, 300.0f, 18.0f), Justification::centred);
            g.restoreState();
        }

        // The label is centred on x and takes up 3 to 19 px below the area, just clear of the axis
        // label, which starts at 22.
        void drawVerticalGrid (Graphics& g, float x, const String& label) const
        {
            g.setColour (Colours::lightgrey);
            g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
            g.setColour (Colours::black);
            g.drawText (label, Rectangle<float> (x - 30.0f, area.getBottom() + 3.0f, 60.0f, 16.0f), Justification::centred);
        }

        // The label's box ends 4 px left of the area and its text is right-aligned, so numbers of
        // different lengths line up at the axis.
        void drawHorizontalGrid (Graphics& g, float y, const String& label) const
        {
            g.setColour (Colours::lightgrey);
            g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
            g.setColour (Colours::black);
            g.drawText (label, Rectangle<float> (area.getX() - 42.0f, y - 8.0f, 38.0f, 16.0f), Justification::centredRight);
        }
    };

    /** The hall whose echo density the picture shows. */
    const MeasuredRoom* findShownHall (const std::vector<MeasuredRoom>& rooms)
    {
        // Matches the name exactly and returns a pointer into rooms, valid only while that vector
        // is unchanged. A renamed room gives null, which drawPicture copes with.
        for (auto& measured : rooms)
            if (measured.room->name == "Concert Hall medium")
                return &measured;
        return nullptr;
    }

    // Lays out three panels side by side with a legend from x = 1700. All positions are fixed
    // pixels, so a change to one panel's area means checking its neighbours' margins.
    Image drawPicture (const std::vector<MeasuredRoom>& rooms)
    {
        Image image (Image::RGB, 2000, 620, true);
        Graphics g (image);
        g.fillAll (Colours::white);

        // Decay curves: level against time on a linear scale, on which an
        // exponential decay is a straight line.
        constexpr double decaySeconds = 4.5;
        Panel decay { { 80.0f, 50.0f, 560.0f, 500.0f } };
        // Maps 0 to 4.5 s onto the panel's 560 px: 2.25 s lands at 80 + 280 = 360.
        auto timeToX = [&] (double seconds)
        {
            return decay.area.getX() + decay.area.getWidth() * (float) (seconds / decaySeconds);
        };
        // 0 dB is the top edge and -60 dB the bottom; -30 dB gives 50 + 250 = 300. Levels outside
        // this range are held at the edges.
        auto levelToY = [&] (double decibels)
        {
            return decay.area.getY() + decay.area.getHeight() * (float) (jlimit (-60.0, 0.0, decibels) / -60.0);
        };

        decay.drawFrame (g, "Mid-band decay (500 Hz and 1 kHz, Schroeder)", "time after the direct sound (s)", "level (dB)");
        for (double seconds = 0.0; seconds <= decaySeconds + 0.01; seconds += 0.5)
            decay.drawVerticalGrid (g, timeToX (seconds), String (seconds, 1));
        for (int decibels = 0; decibels >= -60; decibels -= 10)
            decay.drawHorizontalGrid (g, levelToY (decibels), String (decibels));

        // The echo density of one hall over its first 300 ms.
        Panel echoes { { 730.0f, 50.0f, 420.0f, 500.0f } };
        auto msToX = [&] (double ms) { return echoes.area.getX() + echoes.area.getWidth() * (float) (ms / 300.0); };
        // Pixel y grows downwards, hence the 1 minus: density 1.0 is 0.8 of the range and lands at
        // 50 + 500 * 0.2 = 150. Values above 1.25 are held at the top edge.
        auto densityToY = [&] (double density)
        {
            return echoes.area.getY() + echoes.area.getHeight() * (float) (1.0 - jlimit (0.0, 1.25, density) / 1.25);
        };

        // May be null; frame and grid are then still drawn, under a general title, and only the
        // curve is left out.
        auto* hall = findShownHall (rooms);
        echoes.drawFrame (g, "Echo density of " + (hall != nullptr ? hall->room->name : String ("a hall")) + " (20 ms window)",
                          "time after the direct sound (ms)", "normalised echo density");
        for (int ms = 0; ms <= 300; ms += 50)
            echoes.drawVerticalGrid (g, msToX (ms), String (ms));
        for (auto density : { 0.0, 0.25, 0.5, 0.75, 1.0, 1.25 })
            echoes.drawHorizontalGrid (g, densityToY (density), String (density, 2));

        if (hall != nullptr)
        {
            Polyline profile;
            // The index serves as the time, so the profile must hold one value per millisecond
            // from the direct sound on.
            for (size_t ms = 0; ms < hall->measurement.echoDensity.size(); ++ms)
                profile.add ({ msToX ((double) ms), densityToY (hall->measurement.echoDensity[ms]) });
            // The pointer difference recovers the hall's index in rooms, giving it the colour it
            // has in the other panels and the legend. It works only because hall points into this
            // very vector.
            g.setColour (colourOf ((size_t) (hall - rooms.data()), rooms.size()));
            g.strokePath (profile.path, PathStrokeType (2.0f));
        }

        // T30 per band: seconds on a log scale, 0.1 to 10 s.
        Panel bands { { 1240.0f, 50.0f, 420.0f, 500.0f } };
        // The added half puts each band in the middle of its slot, away from the frame's edges.
        auto bandToX = [&] (size_t band)
        {
            return bands.area.getX() + bands.area.getWidth() * ((float) band + 0.5f) / (float) RoomMeasurement::numBands;
        };
        // Two decades fill the height: 10 s is at the top (y = 50), 1 s half-way (300) and 0.1 s
        // at the bottom (550). Clamping first also keeps zero away from the logarithm.
        auto secondsToY = [&] (double seconds)
        {
            return bands.area.getY() + bands.area.getHeight() * (float) ((1.0 - std::log10 (jlimit (0.1, 10.0, seconds))) / 2.0);
        };

        bands.drawFrame (g, "T30 per octave band", "octave band (Hz)", "T30 (s)");
        for (size_t band = 0; band < (size_t) RoomMeasurement::numBands; ++band)
            bands.drawVerticalGrid (g, bandToX (band), String ((int) RoomMeasurement::bandCentres[band]));
        for (auto seconds : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0 })
            bands.drawHorizontalGrid (g, secondsToY (seconds), String (seconds));

        for (size_t index = 0; index < rooms.size(); ++index)
        {
            auto& [room, m] = rooms[index];
            auto colour = colourOf (index, rooms.size());

            Polyline curve;
            // Ends at the first value at or below -60 dB; going on would draw a flat line along
            // the bottom edge, where levelToY holds such levels. The size test comes first so that
            // the index stays in range.
            for (size_t ms = 0; ms < m.midDecayCurve.size() && m.midDecayCurve[ms] > -60.0f; ++ms)
                curve.add ({ timeToX ((double) ms / 1000.0), levelToY (m.midDecayCurve[ms]) });

            Polyline t30;
            for (size_t band = 0; band < (size_t) RoomMeasurement::numBands; ++band)
            {
                // A band without a T30 gets no dot, and the line joins the bands on either side of
                // it directly.
                if (m.t30[band] <= 0.0)
                    continue;
                Point<float> point (bandToX (band), secondsToY (m.t30[band]));
                t30.add (point);
                g.setColour (colour);
                g.fillEllipse (Rectangle<float> (7.0f, 7.0f).withCentre (point));
            }

            g.setColour (colour);
            // Stroked after the band loop, since the T30 path is complete only then.
            g.strokePath (curve.path, PathStrokeType (2.0f));
            g.strokePath (t30.path, PathStrokeType (2.0f));

            // One row of 24 px per room: index 2 starts at y = 108. Taking 8 px off the top and
            // bottom of the 20 px row leaves a colour bar 4 px high, and the text starts 8 px to
            // the right of it.
            auto legend = Rectangle<float> (1700.0f, 60.0f + 24.0f * (float) index, 290.0f, 20.0f);
            g.fillRect (legend.withWidth (24.0f).reduced (0.0f, 8.0f));
            g.setColour (Colours::black);
            g.setFont (14.0f);
            g.drawText (room->name + " (" + String (room->reverbTime, 2) + " s)", legend.withTrimmedLeft (32.0f), Justification::centredLeft);
        }

        return image;
    }
}

namespace PackageReport
{
    Result describe (const File& archive, const File& picture, String& table)
    {
        DurableZipArchive zip (archive);
        if (zip.getNumEntries() == 0)
            return Result::fail ("No data archive with package files at " + archive.getFullPathName());

        auto folder = File::getSpecialLocation (File::tempDirectory).getNonexistentChildFile ("qel-report-", "", false);
        // Set up before unpacking, so that every return below removes the folder, including one
        // left partly filled.
        const ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };

        // A damaged entry stops the unpacking; the rooms behind it are then missing.
        auto unpackedNames = zip.uncompressTo (folder).unpackedNames;

        std::vector<MeasuredRoom> rooms;
        for (auto& entry : getPackageEntries())
        {
            // Skipped before the presence check, so a missing true-stereo file does not make the
            // report fail.
            if (entry.trueStereo)
                continue;

            auto unpacked = folder.getChildFile (entry.getArchiveName());
            // Asks the list of unpacked names rather than the disk, where an entry cut short could
            // have left a file behind.
            if (! unpackedNames.contains (entry.getArchiveName()))
                return Result::fail ("The archive does not hold " + entry.getArchiveName());

            QEL_ImpulseFile document;
            // The tests run from left to right: samples is checked for null before its channels
            // are counted. Two channels are the minimum because channels 0 and 1 are both read
            // below.
            if (! document.readQelFile (unpacked.getFullPathName()) || document.samples == nullptr
                 || document.samples->getNumChannels() < 2)
                return Result::fail ("Can't read " + entry.getArchiveName() + " from the archive");

            // Too short or silent, a file has no decay to measure.
            auto* samples = document.samples;
            // The shortest length is a tenth of a second, which is 4800 samples at 48 kHz. Silence
            // in either of the two channels is enough to refuse the file.
            if (samples->getNumSamples() < (int) (0.1 * samples->sampleRate)
                 || samples->getMagnitude (0, 0, samples->getNumSamples()) <= 0.0f
                 || samples->getMagnitude (1, 0, samples->getNumSamples()) <= 0.0f)
                return Result::fail (entry.getArchiveName() + " in the archive is too short or silent to measure");

            // The pointers are valid only until the document is destroyed at the end of this pass,
            // so the measurement has to be finished with them when measure returns.
            rooms.push_back ({ entry.room, RoomMeasurement::measure (samples->getReadPointer (0), samples->getReadPointer (1),
                                                                     samples->getNumSamples(), samples->sampleRate) });
        }

        // Set before the picture is written: if that write fails, the caller gets a failed result
        // but still has the full table.
        table = makeTable (rooms);

        auto image = drawPicture (rooms);
        auto written = writeFileDurably (picture, [&] (OutputStream& out)
        {
            return PNGImageFormat().writeImageToStream (image, out) ? Result::ok() : Result::fail ("the picture can't be encoded");
        });

        // The path is added here because the encoder's own message does not name the file.
        return written.failed() ? Result::fail ("Can't write " + picture.getFullPathName() + ": " + written.getErrorMessage())
                                : Result::ok();
    }
}
