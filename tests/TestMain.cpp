// The main of every test program: googletest's, with the check against
// draws that read what they write switched on (see kit/FeedbackCheck.h)
// unless the environment already sets it.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
#ifdef _WIN32
    if (!std::getenv("FX_CHECK_FEEDBACK"))
        _putenv("FX_CHECK_FEEDBACK=1");
#else
    setenv("FX_CHECK_FEEDBACK", "1", 0);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
