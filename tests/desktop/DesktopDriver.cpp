/*
 * Drives X programs by running xdotool once for each look or input, and polls for changes instead
 * of listening for X events. Every command goes through run(), which sets DISPLAY for that command
 * alone, so drivers for different servers can work side by side in one test. An XWindow is a
 * snapshot: its bounds stay as they were when it was listed, so a window that has moved must be
 * listed again before a click is aimed at it. ExtraXServer supplies the display name that such a
 * driver is given.
 */
#include "DesktopDriver.h"
#include "RandrMonitors.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <string>

namespace qeltest
{
    // DISPLAY is read once, here; a later change to the environment does not move this driver to
    // another server.
    DesktopDriver::DesktopDriver (const String& displayToUse)
        : display (displayToUse.isNotEmpty() ? displayToUse : SystemStats::getEnvironmentVariable ("DISPLAY", {}))
    {
    }

    String DesktopDriver::run (const StringArray& command) const
    {
        // The trim matters to callers: visibleWindows() compares the root window's id with ids
        // already split into lines, and a line feed left on it would make them differ.
        return runProgram (command, { { "DISPLAY", display } }, 10000).standardOutput.trim();
    }

    std::vector<XWindow> DesktopDriver::visibleWindows() const
    {
        // The search finds the root window too: it is the server's, not the program's.
        const auto rootWindow = run ({ "xdotool", "search", "--maxdepth", "0", "--name", "^" });
        std::vector<XWindow> windows;

        // "^" matches every name, the empty one of an alert included.
        for (auto& id : StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", "^" })))
        {
            if (id.isEmpty() || id == rootWindow)
                continue;

            XWindow window { id, run ({ "xdotool", "getwindowname", id }), {} };
            StringPairArray values;
            for (auto& line : StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", id })))
                values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
            // A value missing from the output reads as 0, for instance when the window closed
            // after the search had listed it.
            window.bounds = { values["X"].getIntValue(), values["Y"].getIntValue(),
                              values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
            windows.push_back (window);
        }
        return windows;
    }

    std::optional<XWindow> DesktopDriver::waitForWindow (const String& name, int timeoutMs) const
    {
        // The deadline is tested before each look, so a timeout of 0 returns nothing without
        // looking, and a look begun in time may end after it.
        for (auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; Time::getMillisecondCounter() < end; Thread::sleep (100))
            for (auto& window : visibleWindows())
                if (window.name == name)
                    return window;
        return std::nullopt;
    }

    std::optional<XWindow> DesktopDriver::waitForNewWindow (const std::vector<XWindow>& known, int timeoutMs) const
    {
        // Windows are told apart by id because two copies of a program share their titles. `known`
        // has to be listed before the step that opens the new window.
        for (auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; Time::getMillisecondCounter() < end; Thread::sleep (100))
            for (auto& window : visibleWindows())
                if (std::none_of (known.begin(), known.end(), [&] (const XWindow& k) { return k.id == window.id; }))
                    return window;
        return std::nullopt;
    }

    bool DesktopDriver::waitUntilGone (const XWindow& window, int timeoutMs) const
    {
        for (auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; Time::getMillisecondCounter() < end; Thread::sleep (100))
        {
            auto windows = visibleWindows();
            // A window that is merely hidden counts as gone too, since only visible ones are
            // listed.
            if (std::none_of (windows.begin(), windows.end(), [&] (const XWindow& w) { return w.id == window.id; }))
                return true;
        }
        return false;
    }

    Point<int> DesktopDriver::measureFrame (const XWindow& window, Rectangle<int> contentSize)
    {
        // Both sizes must be in screen pixels. A 602 x 428 window round 600 x 400 content gives a
        // border of 1 and 428 - 400 - 1 = 27 above the content, the bottom border being taken off.
        auto border = (window.bounds.getWidth() - contentSize.getWidth()) / 2;
        return { border, window.bounds.getHeight() - contentSize.getHeight() - border };
    }

    void DesktopDriver::click (const XWindow& window, Rectangle<int> contentSize, Rectangle<int> control) const
    {
        auto frame = measureFrame (window, contentSize);
        clickAt ({ window.bounds.getX() + frame.x + control.getCentreX(),
                   window.bounds.getY() + frame.y + control.getCentreY() });
    }

    void DesktopDriver::clickCloseButton (const XWindow& window, Rectangle<int> contentSize) const
    {
        // The framework's default look puts the close button at the right end
        // of the title bar, a little narrower than the bar is high.
        auto frame = measureFrame (window, contentSize);
        // With a frame of (1, 27) the bar is 26 high and the button 26 - 3 = 23 wide. In a window
        // 602 wide its left edge is at 602 - 1 - 23 - 5 = 573, and the click lands at (584, 14)
        // from the window's corner.
        auto border = frame.x;
        auto titleBarHeight = frame.y - border;
        auto buttonWidth = titleBarHeight - titleBarHeight / 8;
        auto buttonLeft = window.bounds.getWidth() - border - buttonWidth - buttonWidth / 4;

        clickAt ({ window.bounds.getX() + buttonLeft + buttonWidth / 2,
                   window.bounds.getY() + border + titleBarHeight / 2 });
    }

    bool DesktopDriver::clickUntilGone (const XWindow& window, const std::function<void()>& click) const
    {
        // `click` may run up to four times, so it must do no harm when repeated; it is not called
        // again once the window has gone.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            click();
            if (waitUntilGone (window, 3000))
                return true;
        }
        return false;
    }

    bool DesktopDriver::waitForSuccessMessage (const XWindow& mainWindow, int timeoutMs) const
    {
        // Whatever visible window is not `mainWindow` is taken for the message, so windows of
        // other programs must be gone by now.
        auto alert = waitForNewWindow ({ mainWindow }, timeoutMs);
        if (! alert.has_value())
        {
            ADD_FAILURE() << "no message appeared after Install";
            return false;
        }
        EXPECT_EQ (alert->name, "") << "the run raised a warning instead of the success message";
        // A warning is left open here: Return is sent only to a success message.
        if (alert->name.isNotEmpty())
            return false;

        pressKeys ({ "Return" });
        EXPECT_TRUE (waitUntilGone (*alert, 5000)) << "Return did not dismiss the message";
        return true;
    }

    void DesktopDriver::clickAt (Point<int> position) const
    {
        // "mousemove --sync" waits for a move that never comes when the
        // pointer is there already (Close where Install was, say), and the
        // click is lost.
        StringPairArray pointer;
        for (auto& line : StringArray::fromLines (run ({ "xdotool", "getmouselocation", "--shell" })))
            pointer.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

        if (Point<int> (pointer["X"].getIntValue(), pointer["Y"].getIntValue()) != position)
            run ({ "xdotool", "mousemove", "--sync", String (position.x), String (position.y) });

        // The click carries no position and lands where the pointer is, so the move has to be
        // finished first.
        run ({ "xdotool", "click", "1" });
    }

    void DesktopDriver::pressKeys (const StringArray& keys) const
    {
        StringArray command { "xdotool", "key", "--delay", "50" };
        // Each element is one key press, made in turn; a chord such as "ctrl+a" is a single
        // element.
        command.addArray (keys);
        run (command);
    }

    void DesktopDriver::type (const String& text) const
    {
        run ({ "xdotool", "type", "--delay", "5", text });
    }

    //==============================================================================
    ExtraXServer::ExtraXServer (const std::vector<Rectangle<int>>& monitors)
    {
        Rectangle<int> desktop;
        for (auto& monitor : monitors)
            desktop = desktop.getUnion (monitor);
        // Only the size of the union is passed on, which is why the monitors must start at 0, 0:
        // two of 1920 x 1080 side by side give "3840x1080x24".
        auto screen = std::to_string (desktop.getWidth()) + "x" + std::to_string (desktop.getHeight()) + "x24";

        if (monitors.empty())
            return;

        auto number = startXvfb (screen, server);

        std::vector<MonitorArea> areas;
        for (auto& monitor : monitors)
            areas.push_back ({ monitor.getX(), monitor.getY(), monitor.getWidth(), monitor.getHeight() });

        // The name is set only once the server runs and is divided, so a display that is not empty
        // tells the caller both steps worked.
        if (! number.empty() && divideIntoMonitors (":" + number, areas))
            display = ":" + String (number);
    }

}
