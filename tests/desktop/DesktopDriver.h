#pragma once

#include "support/ProgramRunner.h"

#include <functional>
#include <optional>
#include <vector>

namespace qeltest
{
    /** A top-level window on the X server, as xdotool sees it. */
    struct XWindow
    {
        String id;
        String name;
        Rectangle<int> bounds;   // on the screen, frame included
    };

    /** Drives programs on one X server the way a person would, through
        xdotool: finds windows by name, clicks points of their content, presses
        keys.

        Without a window manager, JUCE draws its own frame inside each window:
        a border round the content and a title bar above it. Clicks are aimed
        at content coordinates plus that frame, which is measured from the
        window's size and the content's size rather than assumed. */
    class DesktopDriver
    {
    public:
        /** Drives the X server named by `display` (":N"); empty for the one
            in DISPLAY. */
        explicit DesktopDriver (const String& display = {});

        const String& getDisplay() const noexcept   { return display; }

        /** Runs a command with DISPLAY set to this driver's server; its
            standard output, trimmed. */
        String run (const StringArray& command) const;

        /** The windows now on screen, the root window left out. */
        std::vector<XWindow> visibleWindows() const;

        std::optional<XWindow> waitForWindow (const String& name, int timeoutMs) const;

        /** Waits for a window that is not one of `known`, e.g. an alert; an
            alert's title is its name. */
        std::optional<XWindow> waitForNewWindow (const std::vector<XWindow>& known, int timeoutMs) const;

        bool waitUntilGone (const XWindow& window, int timeoutMs) const;

        /** Clicks the centre of `control`, given in the content's coordinates
            of a window whose content has `contentSize`. */
        void click (const XWindow& window, Rectangle<int> contentSize, Rectangle<int> control) const;

        /** Clicks the close button of the title bar that JUCE draws. */
        void clickCloseButton (const XWindow& window, Rectangle<int> contentSize) const;

        /** Makes `click` and waits for `window` to go, clicking again a few
            times: on a loaded machine a click that arrives just after a window
            is mapped can be lost before the window takes input. False when the
            window stayed. */
        bool clickUntilGone (const XWindow& window, const std::function<void()>& click) const;

        /** Waits for the message the setup program shows after Install, beside
            `mainWindow`, and dismisses it with Return; fails the test and returns
            false when none came or it was a warning ("!"): the run failed. */
        bool waitForSuccessMessage (const XWindow& mainWindow, int timeoutMs) const;

        /** Sends key presses (xdotool key names) to the focused window. */
        void pressKeys (const StringArray& keys) const;

        /** Types text into the focused control. */
        void type (const String& text) const;

        /** The frame round a window's content: left border and the height
            of border and title bar above the content. */
        static Point<int> measureFrame (const XWindow& window, Rectangle<int> contentSize);

    private:
        String display;

        void clickAt (Point<int> position) const;
    };

    /** A private X server started by the test, showing a desktop of several
        monitors side by side: one screen spanning them, divided into RandR
        monitors, which the server's Xinerama reports as its heads. (Xvfb's
        own +xinerama stacks all of its screens at 0, 0.) Stopped when
        destroyed. */
    class ExtraXServer
    {
    public:
        /** `monitors`: left to right, their tops at 0; the first is the primary. */
        explicit ExtraXServer (const std::vector<Rectangle<int>>& monitors);

        /** ":N", or empty when the server could not be started or divided. */
        const String& getDisplay() const noexcept   { return display; }

    private:
        RunningProgram server;
        String display;
        JUCE_DECLARE_NON_COPYABLE (ExtraXServer)
    };
}
