/*
 * Checks MY_Rotate against a slow reference turn, against its own repeated turns and against
 * hand-worked pixel positions. The fixture keeps one random frame for its tests, and each of them
 * copies that frame before turning, because MY_Rotate works in place. The reference loop and the
 * table of single pixels settle the direction, which the composition cases can't: turns the wrong
 * way round also add up modulo four.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "frames.h"
#include "rotation.h"

namespace ostrel::image_correction {
namespace {

using test::at;
using test::Frame;

// Serves as the last row as well as the last column, so the positions below hold only for a square
// frame.
constexpr int kLast = kFrameWidth - 1;

// Clockwise by the definition: (y, x) moves to (x, 3071 - y).
void turnClockwisePlainly(const Frame& in, Frame& out) {
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            // (10, 20) goes to row 20, column 3071 - 10 = 3061. The two frames must be separate
            // buffers, or a write would destroy a pixel not yet read.
            out[at(x, kLast - y)] = in[at(y, x)];
        }
    }
}

class RotationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sourceFrame = new Frame(test::randomFrame(21)); }
    static void TearDownTestSuite() {
        delete sourceFrame;
        sourceFrame = nullptr;
    }
    static const Frame& source() { return *sourceFrame; }

private:
    static Frame* sourceFrame;
};
Frame* RotationTest::sourceFrame = nullptr;

TEST_F(RotationTest, EachTurnMatchesThePlainClockwiseTurn) {
    Frame expected = source();
    Frame scratch(kFramePixels);
    Frame f;
    for (int turns = 1; turns <= 3; ++turns) {
        turnClockwisePlainly(expected, scratch);
        // Feeds this turn into the next pass, so expected has turned `turns` times while f starts
        // afresh from the source.
        expected.swap(scratch);
        f = source();
        ASSERT_EQ(MY_Rotate(f, turns), CorrectionStatus::Done);
        test::expectSameFrame(expected, f, "turns");
        // Shows that the source has no symmetry that would let an unturned frame pass.
        EXPECT_FALSE(f == source()) << turns;
    }
}

TEST_F(RotationTest, TurnsComposeAndCountModuloFour) {
    struct Case {
        const char* name;
        std::vector<int> steps;
        std::vector<int> same;  // one call giving the same frame; empty: the frame comes back unchanged
    };
    // In C++ -1 % 4 is -1, so a bare remainder does not bring the negative counts into 0 to 3.
    const Case cases[] = {
        {"four quarter turns", {1, 1, 1, 1}, {}},
        {"one then three", {1, 3}, {}},
        {"three then one", {3, 1}, {}},
        {"two half turns", {2, 2}, {}},
        {"zero", {0}, {}},
        {"two quarter turns are a half turn", {1, 1}, {2}},
        {"three quarter turns", {1, 1, 1}, {3}},
        {"five is one", {5}, {1}},
        {"minus one is three", {-1}, {3}},
        {"minus two is two", {-2}, {2}},
        {"four is none", {4}, {}},
    };
    Frame f;
    Frame g;
    for (const auto& c : cases) {
        f = source();
        for (int step : c.steps) {
            ASSERT_EQ(MY_Rotate(f, step), CorrectionStatus::Done) << c.name;
        }
        g = source();
        for (int step : c.same) {
            ASSERT_EQ(MY_Rotate(g, step), CorrectionStatus::Done) << c.name;
        }
        test::expectSameFrame(g, f, c.name);
    }
}

TEST(Rotation, KnownPixelsLandWhereClockwiseSays) {
    struct Case {
        int turns;
        int fromY, fromX;
        int toY, toX;
    };
    const Case cases[] = {
        {1, 0, 0, 0, kLast},          // top left to top right
        {1, 0, kLast, kLast, kLast},  // top right to bottom right
        {1, 10, 20, 20, kLast - 10},  //
        {1, 1535, 1536, 1536, 1536},  // near the centre
        {2, 10, 20, kLast - 10, kLast - 20},
        {3, 0, 0, kLast, 0},  // top left to bottom left
        {3, 10, 20, kLast - 20, 10},
    };
    Frame f = test::flatFrame(0);
    for (const auto& c : cases) {
        f[at(c.fromY, c.fromX)] = 1000;
        ASSERT_EQ(MY_Rotate(f, c.turns), CorrectionStatus::Done);
        EXPECT_EQ(f[at(c.toY, c.toX)], 1000) << c.turns << " turns of " << c.fromY << "," << c.fromX;
        // Catches a pixel that was copied instead of moved.
        EXPECT_EQ(std::count(f.begin(), f.end(), 1000), 1);
        std::fill(f.begin(), f.end(), 0);
    }
}

TEST(Rotation, ShortFrameIsLeftAndLongBufferTurnsOnlyItsFrame) {
    Frame shortFrame(kFramePixels - 1, 0);
    shortFrame[0] = 9;
    EXPECT_EQ(MY_Rotate(shortFrame, 1), CorrectionStatus::FrameTooShort);
    EXPECT_EQ(shortFrame[0], 9);

    // A half turn of the whole buffer would put the 9 at kFramePixels + 99 and the 7 at index 99.
    Frame buffer(kFramePixels + 100, 0);
    buffer[0] = 9;
    buffer[kFramePixels] = 7;
    ASSERT_EQ(MY_Rotate(buffer, 2), CorrectionStatus::Done);
    EXPECT_EQ(buffer[kFramePixels - 1], 9);
    EXPECT_EQ(buffer[kFramePixels], 7);
}

}  // namespace
}  // namespace ostrel::image_correction
