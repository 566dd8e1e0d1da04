// Renders the main window and the agreement window and checks what a person
// would see. The pictures are kept under <test tmp>/screenshots for a look.

#include "ui/FontCoverage.h"
#include "support/GuiHarness.h"
#include "support/SettingsLayout.h"
#include "support/TestEnvironment.h"
#include "Screenshots.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <optional>

using namespace qeltest;

namespace
{
    const Colour panelColour (0xff303c6e);

    Image bannerImage()  { return ImageCache::getFromMemory (BinaryData::banner_jpg, BinaryData::banner_jpgSize); }
    Image logoImage()    { return ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize); }

    bool sameColour (Colour a, Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** Pixels in `area` of `shot` that differ from what `expected` gives for them. */
    int countOff (const Image& shot, Rectangle<int> area, const std::function<Colour (int, int)>& expected,
                  int tolerance = 2)
    {
        int off = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! sameColour (shot.getPixelAt (x, y), expected (x, y), tolerance))
                    ++off;
        return off;
    }

    int countOff (const Image& shot, Rectangle<int> area, Colour expected, int tolerance = 2)
    {
        return countOff (shot, area, [expected] (int, int) { return expected; }, tolerance);
    }

    /** Pixels in `area` brighter than `brightness` (0..1): text, outlines. */
    int countBright (const Image& shot, Rectangle<int> area, float brightness)
    {
        int bright = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (shot.getPixelAt (x, y).getPerceivedBrightness() > brightness)
                    ++bright;
        return bright;
    }

    /** The banner as drawn with its top-left corner at `origin` of the shot. */
    std::function<Colour (int, int)> bannerAt (Point<int> origin)
    {
        return [banner = bannerImage(), origin] (int x, int y) { return banner.getPixelAt (x - origin.x, y - origin.y); };
    }

    /** Logo pixels that are fully opaque must show the logo, fully clear ones
        what lies beneath; returns how many do not. */
    int countLogoOff (const Image& shot, Point<int> logoOrigin, const std::function<Colour (int, int)>& beneath)
    {
        auto logo = logoImage();
        int off = 0;
        for (int y = 0; y < logo.getHeight(); ++y)
            for (int x = 0; x < logo.getWidth(); ++x)
            {
                auto pixel = logo.getPixelAt (x, y);
                auto seen = shot.getPixelAt (logoOrigin.x + x, logoOrigin.y + y);
                if (pixel.getAlpha() == 255 && ! sameColour (seen, pixel, 2))
                    ++off;
                else if (pixel.getAlpha() == 0 && ! sameColour (seen, beneath (logoOrigin.x + x, logoOrigin.y + y), 2))
                    ++off;
            }
        return off;
    }

    /** What a control of the framework's own look, set up by `prepare`,
        shows at the size of `bounds` over the colour `behind`: the reference
        a control on screen is compared with pixel by pixel. */
    template <typename ControlType>
    Image referenceLook (ControlType& control, Rectangle<int> bounds, Colour behind)
    {
        struct Backdrop : public Component
        {
            Colour colour;
            void paint (Graphics& g) override { g.fillAll (colour); }
        } backdrop;

        backdrop.colour = behind;
        backdrop.setSize (bounds.getWidth(), bounds.getHeight());
        backdrop.addAndMakeVisible (control);
        control.setBounds (backdrop.getLocalBounds());
        auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds());
        backdrop.removeChildComponent (&control);
        return image;
    }

    /** A text button in the default look, in its default colour unless one is given. */
    Image referenceButton (const String& text, Rectangle<int> bounds, Colour behind, std::optional<Colour> buttonColour = {})
    {
        TextButton button ("reference");
        button.setButtonText (text);
        if (buttonColour.has_value())
            button.setColour (TextButton::buttonColourId, *buttonColour);
        return referenceLook (button, bounds, behind);
    }

    /** Pixels of `shot` in `bounds` that differ from `reference` drawn there. */
    int countOffReference (const Image& shot, Rectangle<int> bounds, const Image& reference, int tolerance = 2)
    {
        return countOff (shot, bounds, [&] (int x, int y) { return reference.getPixelAt (x - bounds.getX(), y - bounds.getY()); },
                         tolerance);
    }

    class AppearanceTest : public testing::Test
    {
    protected:
        ScopedHome home;
        GuiHarness gui;
    };
}

TEST_F (AppearanceTest, MainWindowShowsBannerLogoAndTheFormView)
{
    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    auto& panel = GuiHarness::panelOf (*window);
    // The controls' own look, without the keyboard's focus ring on Install
    // (tests/desktop checks the ring on screen).
    Component::unfocusAllComponents();
    GuiHarness::pump (50);

    keepScreenshot (window->createComponentSnapshot (window->getLocalBounds()), "main-window");
    auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
    keepScreenshot (shot, "main-window-panel");
    ASSERT_EQ (shot.getWidth(), 680);
    ASSERT_EQ (shot.getHeight(), 620);

    // Where the controls are.
    struct Placed { Component* component; Rectangle<int> bounds; bool visible; };
    const Placed placed[] = {
        { GuiHarness::findButton (panel, "Close"),                             { 456, 576, 216, 24 }, false },
        { GuiHarness::findChild<GroupComponent> (panel, "new group"),          { 8, 392, 664, 72 },   true },
        { GuiHarness::findChild<Label> (panel, "new label"),                   { 168, 47, 160, 32 },  true },
        { GuiHarness::findButton (panel, "Install"),                           { 456, 576, 216, 24 }, true },
        { GuiHarness::findChild<TextButton> (panel, "new buton"),              { 16, 576, 78, 24 },   true },
        { GuiHarness::findChild<FilenameComponent> (panel, "new component"),   { 24, 416, 632, 32 },  true },
        { GuiHarness::findChild<TextEditor> (panel, "new text editor"),        { 8, 88, 664, 472 },   false },
    };
    for (auto& p : placed)
    {
        ASSERT_NE (p.component, nullptr);
        EXPECT_EQ (p.component->getBounds(), p.bounds) << p.component->getName();
        EXPECT_EQ (p.component->isVisible(), p.visible) << p.component->getName();
    }
    EXPECT_EQ (GuiHarness::findButton (panel, "Close")->getName(), "new button");
    EXPECT_EQ (GuiHarness::findButton (panel, "Install")->getName(), "new button");
    EXPECT_EQ (GuiHarness::findChild<GroupComponent> (panel, "new group")->getText(), "2. Default Impulse-File Directory");

    // The banner at its own size from the corner, the logo over it at 517, 5.
    const auto banner = bannerAt ({ 0, 0 });
    EXPECT_EQ (countOff (shot, { 0, 86, 680, 64 }, banner), 0) << "banner below the label and logo";
    EXPECT_EQ (countOff (shot, { 0, 0, 168, 86 }, banner), 0) << "banner with the product name";
    EXPECT_EQ (countOff (shot, { 328, 0, 189, 86 }, banner), 0) << "banner between label and logo";
    EXPECT_EQ (countLogoOff (shot, { 517, 5 }, banner), 0);

    // The version label: white text straight on the banner, no box of its own.
    const Rectangle<int> labelArea (168, 47, 160, 32);
    EXPECT_GT (countBright (shot, labelArea, 0.8f), 40);
    EXPECT_EQ (countOff (shot, labelArea, [&] (int x, int y)
    {
        auto seen = shot.getPixelAt (x, y);
        auto under = banner (x, y);
        return seen.getPerceivedBrightness() + 0.01f >= under.getPerceivedBrightness() ? seen : under;
    }), 0) << "the label only adds light text";

    // The panel colour everywhere else in the form view; the hidden log
    // would be white over the middle.
    EXPECT_EQ (countOff (shot, { 0, 150, 680, 242 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 0, 465, 680, 110 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 95, 576, 360, 24 }, panelColour), 0) << "between Cancel and Install";
    EXPECT_EQ (countOff (shot, { 0, 601, 680, 19 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 0, 150, 7, 470 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 673, 150, 7, 470 }, panelColour), 0);

    // The group: faint white outline and white title; the chooser inside it.
    const auto outline = panelColour.interpolatedWith (Colours::white, 0x66 / 255.0f);
    EXPECT_EQ (countOff (shot, { 10, 415, 2, 30 }, outline, 3), 0) << "left edge of the group outline";
    EXPECT_GT (countBright (shot, { 12, 392, 250, 12 }, 0.8f), 50) << "group title";
    const Rectangle<int> chooserArea (24, 416, 632, 32);
    auto* chooser = GuiHarness::findChild<FilenameComponent> (panel, "new component");
    FilenameComponent referenceChooser ("reference", chooser->getCurrentFile(), true, true, true, {}, {}, {});
    ASSERT_TRUE (chooser->getCurrentFileText().isNotEmpty());
    EXPECT_EQ (countOffReference (shot, chooserArea, referenceLook (referenceChooser, chooserArea, panelColour), 3), 0)
        << "the chooser in the default look, showing the folder";

    // Install in its own colour where Close would be; Cancel in the default one.
    const Rectangle<int> installArea (456, 576, 216, 24), cancelArea (16, 576, 78, 24);
    EXPECT_EQ (countOffReference (shot, installArea, referenceButton ("Install", installArea, panelColour, Colour (0xff6969ff))), 0);
    EXPECT_EQ (countOffReference (shot, cancelArea, referenceButton ("Cancel", cancelArea, panelColour)), 0);

    // What the install run switches to: the log over the group, Close in the
    // place of Install.
    GuiHarness::findButton (panel, "Install")->setVisible (false);
    GuiHarness::findButton (panel, "Close")->setVisible (true);
    GuiHarness::findChild<TextButton> (panel, "new buton")->setVisible (false);
    GuiHarness::findChild<TextEditor> (panel, "new text editor")->setVisible (true);
    GuiHarness::pump (20);

    auto progress = panel.createComponentSnapshot (panel.getLocalBounds());
    keepScreenshot (progress, "main-window-progress-view");
    EXPECT_LT (countOff (progress, { 12, 92, 656, 464 }, Colours::white), 656 * 464 / 100) << "white log over the group";
    EXPECT_EQ (countOff (progress, { 0, 0, 680, 86 }, [&shot] (int x, int y) { return shot.getPixelAt (x, y); }), 0)
        << "banner, label and logo stay above the log";
    EXPECT_EQ (countOff (progress, cancelArea, panelColour), 0) << "Cancel is gone";
    EXPECT_EQ (countOffReference (progress, installArea, referenceButton ("Close", installArea, panelColour)), 0)
        << "Close, in the default colour, where Install was";

    // Logged lines must be readable: black text on the white log. Smoothed
    // black on white gives greys only, and the strokes' cores are black.
    panel.logStatus ("Please wait...", false);
    auto logged = panel.createComponentSnapshot (panel.getLocalBounds());
    keepScreenshot (logged, "main-window-log-line");
    const Rectangle<int> firstLine (12, 92, 188, 14);
    int notGrey = 0, black = 0;
    for (int y = firstLine.getY(); y < firstLine.getBottom(); ++y)
        for (int x = firstLine.getX(); x < firstLine.getRight(); ++x)
        {
            auto pixel = logged.getPixelAt (x, y);
            if (std::abs (pixel.getRed() - pixel.getGreen()) > 3 || std::abs (pixel.getGreen() - pixel.getBlue()) > 3)
                ++notGrey;
            if (pixel.getRed() < 40 && pixel.getGreen() < 40 && pixel.getBlue() < 40)
                ++black;
        }
    EXPECT_EQ (notGrey, 0) << "the log line is drawn in black";
    EXPECT_GT (black, 20) << "the log line is there, in black";
}

TEST_F (AppearanceTest, AgreementWindowShowsBannerLogoHeadingAndText)
{
    QEL_SetupWindow::EULA agreement;
    EXPECT_FALSE (agreement.isVisible()) << "running its modal loop shows it";
    EXPECT_EQ (agreement.getName(), "QEL2 License and Legal Information");
    EXPECT_FALSE (agreement.isResizable());
    EXPECT_NE (agreement.getCloseButton(), nullptr);
    EXPECT_EQ (agreement.getMinimiseButton(), nullptr);
    EXPECT_EQ (agreement.getMaximiseButton(), nullptr);

    auto* box = agreement.getContentComponent();
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (box->getBounds().getWidth(), 650);
    ASSERT_EQ (box->getBounds().getHeight(), 500);

    auto screen = Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_NEAR (agreement.getBounds().getCentreX(), screen.getCentreX(), 1);
    EXPECT_NEAR (agreement.getBounds().getCentreY(), screen.getCentreY(), 1);

    auto* text = GuiHarness::findChild<TextEditor> (*box, "");
    auto* agree = GuiHarness::findChild<TextButton> (*box, "buttonAgree");
    auto* decline = GuiHarness::findChild<TextButton> (*box, "buttoncancel");
    ASSERT_TRUE (text != nullptr && agree != nullptr && decline != nullptr);
    EXPECT_EQ (text->getBounds(), Rectangle<int> (16, 88, 616, 344));
    EXPECT_EQ (agree->getBounds(), Rectangle<int> (320, 456, 150, 24));
    EXPECT_EQ (decline->getBounds(), Rectangle<int> (480, 456, 150, 24));
    EXPECT_EQ (agree->getButtonText(), "I Agree");
    EXPECT_EQ (decline->getButtonText(), "Cancel");
    EXPECT_EQ (text->getText(), String::fromUTF8 (BinaryData::agreement_txt, BinaryData::agreement_txtSize));
    EXPECT_TRUE (text->isReadOnly());
    EXPECT_TRUE (text->isMultiLine());
    EXPECT_TRUE (text->isPopupMenuEnabled());

    keepScreenshot (agreement.createComponentSnapshot (agreement.getLocalBounds()), "agreement-window");
    auto shot = box->createComponentSnapshot (box->getLocalBounds());
    keepScreenshot (shot, "agreement-box");
    ASSERT_EQ (shot.getWidth(), 650);

    // The banner 4 pixels up and left of the corner, the logo over it at 158, 1.
    const auto banner = bannerAt ({ -4, -4 });
    EXPECT_EQ (countOff (shot, { 0, 0, 158, 88 }, banner), 0) << "banner with the product name";
    EXPECT_EQ (countOff (shot, { 308, 72, 342, 16 }, banner), 0) << "banner below the heading";
    EXPECT_EQ (countOff (shot, { 632, 88, 18, 58 }, banner), 0) << "banner right of the text";
    EXPECT_EQ (countLogoOff (shot, { 158, 1 }, banner), 0);

    // The two heading lines in white on the banner.
    EXPECT_GT (countBright (shot, { 310, 9, 298, 30 }, 0.85f), 60) << "Please read the following license";
    EXPECT_GT (countBright (shot, { 318, 41, 306, 30 }, 0.85f), 60) << "agreement carefully!";
    EXPECT_EQ (countOff (shot, { 308, 0, 342, 9 }, banner), 0) << "nothing above the heading";

    // The box colour below the banner, around the text and the buttons.
    EXPECT_EQ (countOff (shot, { 0, 146, 16, 354 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 0, 432, 650, 24 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 0, 480, 650, 20 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 0, 456, 320, 24 }, panelColour), 0);
    EXPECT_EQ (countOff (shot, { 632, 146, 18, 310 }, panelColour), 0);

    // The agreement shown in the editor; "I Agree" in its own colour.
    EXPECT_GT (countOff (shot, { 16, 88, 616, 344 }, panelColour), 616 * 344 * 9 / 10) << "the editor covers its place";
    EXPECT_GT (countBright (shot, { 20, 92, 560, 300 }, 0.7f), 2000) << "lines of text";
    const Rectangle<int> agreeArea (320, 456, 150, 24), declineArea (480, 456, 150, 24);
    EXPECT_EQ (countOffReference (shot, agreeArea, referenceButton ("I Agree", agreeArea, panelColour, Colour (0xff8282ff))), 0);
    EXPECT_EQ (countOffReference (shot, declineArea, referenceButton ("Cancel", declineArea, panelColour)), 0);
}

//==============================================================================
namespace
{
    /** The framework's look with the labels' text in the font family `family`. */
    struct LabelsInFamily : public LookAndFeel_V4
    {
        explicit LabelsInFamily (const String& familyToUse) : family (familyToUse) {}

        Font getLabelFont (Label& label) override
        {
            auto font = LookAndFeel_V4::getLabelFont (label);
            return family.isEmpty() ? font : Font (family, font.getHeight(), font.getStyleFlags());
        }

        String family;
    };

    /** The chooser of the main window, as drawn with `look`, showing `folder`. */
    Image chooserIn (LookAndFeel& look, const File& folder, Rectangle<int> area, Colour behind)
    {
        FilenameComponent chooser ("reference", folder, true, true, true, {}, {}, {});
        chooser.setLookAndFeel (&look);
        auto image = referenceLook (chooser, area, behind);
        chooser.setLookAndFeel (nullptr);
        return image;
    }
}

TEST_F (AppearanceTest, AJapaneseFolderNameIsDrawnWithAFontThatHasItsGlyphs)
{
    auto folder = home.get().getChildFile (String::fromUTF8 ("日本"));
    writeBytes (settingsFileUnderHome(), binarySettings ({ { "DEFAULT_IMPULSE_PATH", folder.getFullPathName() } }));

    auto window = gui.makeMainWindow (AgreementAnswer::agree);
    auto& panel = GuiHarness::panelOf (*window);
    Component::unfocusAllComponents();
    GuiHarness::pump (50);
    auto* chooser = GuiHarness::findChild<FilenameComponent> (panel, "new component");
    ASSERT_EQ (chooser->getCurrentFileText(), folder.getFullPathName());

    // The font fontconfig has for the two characters (fonts-ipafont-gothic in the tests' packages).
    auto defaultFamily = Font (15.0f).getTypefacePtr()->getName();
    auto fallback = FontCoverage::fallbackFamilyFor (defaultFamily.toStdString(), U"日本");
    ASSERT_FALSE (fallback.empty()) << "no installed font draws Japanese: apt-get install fonts-ipafont-gothic";

    const Rectangle<int> chooserArea (24, 416, 632, 32);
    auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
    keepScreenshot (shot.getClippedImage (chooserArea), "japanese-folder");
    LabelsInFamily withFallback (String::fromUTF8 (fallback.c_str())), asTheFrameworkDraws ({});

    EXPECT_EQ (countOffReference (shot, chooserArea, chooserIn (withFallback, folder, chooserArea, panelColour), 3), 0)
        << "the path is not drawn in " << fallback;
    EXPECT_GT (countOffReference (shot, chooserArea, chooserIn (asTheFrameworkDraws, folder, chooserArea, panelColour), 3), 50)
        << "the framework's own typeface would draw the same: the check shows nothing";

    // The log takes the same font for a line naming the folder.
    auto* log = GuiHarness::findChild<TextEditor> (panel, "new text editor");
    panel.logStatus ("Installing into " + folder.getFullPathName(), false);
    EXPECT_EQ (log->getFont().getTypefaceName(), String::fromUTF8 (fallback.c_str()));
}
