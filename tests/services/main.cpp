#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    // The HTTP client writes without MSG_NOSIGNAL: a write to a server that a
    // test has just killed must fail with EPIPE, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
