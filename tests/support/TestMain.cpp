// Test entry: a fresh home for the process, a private X server for GUI suites
// on Linux (elsewhere they use the desktop's own), and the framework
// initialised so the tests run on the message thread.

#include "support/TestEnvironment.h"
#if JUCE_LINUX
 #include "support/XvfbServer.h"
#endif

#include <gtest/gtest.h>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace
{
    bool isListingOnly (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::string (argv[i]).rfind ("--gtest_list_tests", 0) == 0)
                return true;
        return false;
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (isListingOnly (argc, argv))
        return RUN_ALL_TESTS();

    qeltest::ScopedHome home;
    if (File ("~") != home.get())
    {
        std::cerr << "The tests' home is " << home.get().getFullPathName() << " but \"~\" is "
                  << File ("~").getFullPathName() << ": no test runs against the real home" << std::endl;
        return 1;
    }

#if JUCE_LINUX
    std::unique_ptr<qeltest::XvfbServer> xserver;
    if (auto* wantX = std::getenv ("QEL_TEST_XVFB"); wantX != nullptr && std::string (wantX) == "1")
    {
        try
        {
            xserver = std::make_unique<qeltest::XvfbServer>();
        }
        catch (const std::exception& e)
        {
            std::cerr << "GUI tests need an X server: " << e.what() << std::endl;
            return 1;
        }
    }
#endif

    int result = 0;
    {
        ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        DeletedAtShutdown::deleteAll();
    }
    return result;
}
