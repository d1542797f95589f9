/*
 * After initSocketLayer, writing to a pipe with no reader fails with EPIPE, where the default
 * action of SIGPIPE would end the process.
 */
#include "socket_layer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::platform {
namespace {

TEST(SocketLayer, APeerThatClosesGivesAnErrorInsteadOfEndingTheProcess) {
    ASSERT_TRUE(initSocketLayer());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

}  // namespace
}  // namespace ostrel::platform
