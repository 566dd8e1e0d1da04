/*
 * Reads a window's content off the X server's screen as an image and decides from its pixels what
 * the program shows. One capture feeds a polling loop, which takes shots until the caller's test
 * accepts a picture that has settled or time runs out. The focus check is built on that loop: its
 * test counts accent-coloured pixels along the edge of a button. No state is kept between calls,
 * so each answer rests on fresh shots.
 */
#include "WindowCapture.h"
#include "ScreenPixels.h"

namespace qeltest
{
    Image captureContent (const DesktopDriver& desktop, const XWindow& window,
                          Rectangle<int> contentSize, float scale)
    {
        auto content = (contentSize.toFloat() * scale).toNearestInt();
        // The frame's offset is added to the window's corner below, so the area read starts at the
        // content.
        auto frame = DesktopDriver::measureFrame (window, content);
        auto pixels = readScreenPixels (desktop.getDisplay().toStdString(),
                                        window.bounds.getX() + frame.x, window.bounds.getY() + frame.y,
                                        content.getWidth(), content.getHeight());
        if (pixels.empty())
            return {};

        Image image (Image::RGB, content.getWidth(), content.getHeight(), false);
        // The pixels come row by row without alpha, so the index is y * width + x and full opacity
        // is added.
        for (int y = 0; y < content.getHeight(); ++y)
            for (int x = 0; x < content.getWidth(); ++x)
                image.setPixelAt (x, y, Colour (0xff000000 | pixels[(size_t) (y * content.getWidth() + x)]));
        return image;
    }

    Image shotShowing (const DesktopDriver& desktop, const XWindow& window, Rectangle<int> contentSize,
                       const std::function<bool (const Image&)>& shows, float scale, int timeoutMs)
    {
        // A shot can catch a change half drawn: one counts only when a shot
        // taken a while later still shows the same.
        auto unchanged = [] (const Image& a, const Image& b)
        {
            if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
                return false;
            int changed = 0;
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    changed += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            // Fewer differing pixels than one row holds still count as unchanged: at a width of
            // 650, 649 pass and 650 do not.
            return changed < a.getWidth();
        };

        for (auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;; Thread::sleep (50))
        {
            auto shot = captureContent (desktop, window, contentSize, scale);
            if (shot.isValid() && shows (shot))
            {
                Thread::sleep (400);
                auto later = captureContent (desktop, window, contentSize, scale);
                if (unchanged (shot, later) && shows (later))
                    return later;
            }
            // Checked after an attempt, so even a timeout of 0 takes one shot. The shot returned
            // here may fail `shows` or be invalid.
            if (Time::getMillisecondCounter() >= end)
                return shot;
        }
    }

    int ringPixels (const Image& shot, Rectangle<int> control)
    {
        const Colour accent (0xff6969ff);
        int count = 0;
        for (int y = control.getY(); y < control.getBottom(); ++y)
            for (int x = control.getX(); x < control.getRight(); ++x)
            {
                // The band lies inside the control's bounds: a 150 by 24 control has 680 such
                // pixels, 600 of them in its top and bottom rows.
                auto inBand = x < control.getX() + 2 || x >= control.getRight() - 2
                           || y < control.getY() + 2 || y >= control.getBottom() - 2;
                auto pixel = shot.getPixelAt (x, y);
                if (inBand && std::abs (pixel.getRed() - accent.getRed()) <= 8
                           && std::abs (pixel.getGreen() - accent.getGreen()) <= 8
                           && std::abs (pixel.getBlue() - accent.getBlue()) <= 8)
                    ++count;
            }
        return count;
    }

    bool ringOn (const Image& shot, Rectangle<int> control)
    {
        // Most of the band: the straight edges; the corners are rounded.
        return ringPixels (shot, control) > control.getWidth() * 2;
    }

    bool waitForFocus (const DesktopDriver& desktop, const XWindow& window, Rectangle<int> contentSize,
                       Rectangle<int> button, float scale)
    {
        // Shots are in scaled pixels, so the button must be scaled just as the content is.
        auto onScreen = (button.toFloat() * scale).toNearestInt();
        auto focused = [onScreen] (const Image& shot) { return ringOn (shot, onScreen); };
        // Tested again because a shot also comes back on timeout; an invalid one has no accent
        // pixels and gives false.
        return focused (shotShowing (desktop, window, contentSize, focused, scale));
    }

    String windowProperty (const DesktopDriver& desktop, const XWindow& window, const String& property)
    {
        return desktop.run ({ "xprop", "-id", window.id, property });
    }
}
