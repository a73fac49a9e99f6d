/*
 * Feeds text blocks to the camera event parser and checks the kind, region mask, rectangles, event
 * code and value it returns. No connection is involved: blocks come from the simulated camera's
 * builders, from MotionLines or from literals. The line count and the field count of a block
 * decide whether it is taken, ignored or called malformed.
 */
#include <gtest/gtest.h>

#include <string>

#include "control/CameraEventBlock.h"
#include "devlink/devlink.h"
#include "sim/SimCamera.h"

using devlink::CameraEventBlock;
using devsim::SimCamera;
using Kind = CameraEventBlock::Kind;

namespace {

// The header and END count as lines, so count - 2 regions are written: 18 lines give regions 0 to
// 15 and the mask 0xFFFF, while 19 would repeat region 0.
std::string MotionLines(int count)
{
    std::string block = "CMD:MD MCTP/1.0 CS\n";
    for (int i = 0; i < count - 2; ++i)
        block += "@1@1@" + std::to_string(i % 16) + "@0@1@2@3@4\n";
    return block + "END\n";
}

TEST(CameraEventBlock, MotionMaskCountsOnlyActiveRegionsInRange)
{
    const CameraEventBlock b = CameraEventBlock::Parse(
        SimCamera::MotionBlock({{1, 1, 10, 11, 12, 13}, {3, 1, 30, 31, 32, 33}, {5, 0, 50, 51, 52, 53}, {16, 1, 0, 0, 0, 0}, {-1, 1, 0, 0, 0, 0}}));
    EXPECT_EQ(b.kind, Kind::Motion);
    // Regions 1 and 3 give 2 + 8 = 10; region 5 is inactive, and 16 and -1 lie outside the mask.
    EXPECT_EQ(b.mask, 10u);
    EXPECT_EQ(b.rects[1], (std::array<int32_t, 4>{10, 11, 12, 13}));
    EXPECT_EQ(b.rects[3], (std::array<int32_t, 4>{30, 31, 32, 33}));
    EXPECT_EQ(b.rects[5], (std::array<int32_t, 4>{}));
}

TEST(CameraEventBlock, BlocksAreJudgedByKindAndShape)
{
    struct Case {
        const char* name;
        std::string block;
        Kind kind;
        uint32_t mask;
        int code;
        int value;
    };
    // An alarm block must have three lines, otherwise it is malformed; with three lines but an
    // unknown type or a missing field it is merely ignored. The length 29 in the last case keeps
    // the text behind the NUL in the string.
    const Case cases[] = {
        {"motion, 3 lines", MotionLines(3), Kind::Motion, 0x1, 0, 0},
        {"motion, 18 lines", MotionLines(18), Kind::Motion, 0xFFFF, 0, 0},
        {"motion, 2 lines", "CMD:MD MCTP/1.0 CS\nEND\n", Kind::None, 0, 0, 0},
        {"motion, 19 lines", MotionLines(19), Kind::None, 0, 0, 0},
        {"motion, 20 lines", MotionLines(20), Kind::None, 0, 0, 0},
        {"motion line of 7 fields", "CMD:MD MCTP/1.0 CS\n@1@1@2@0@1@2@3\nEND\n", Kind::Motion, 0,
         0, 0},
        {"alarm type 2", SimCamera::AlarmBlock(2, 7), Kind::Alarm, 0, EVENT_CAMERA_ALARM_2, 7},
        {"alarm type 3", SimCamera::AlarmBlock(3, -4), Kind::Alarm, 0, EVENT_CAMERA_ALARM_3, -4},
        {"alarm type 4", SimCamera::AlarmBlock(4, 1), Kind::None, 0, 0, 0},
        {"alarm with one field", "CMD:ALARM MCTP/1.0 CS\n@2\nEND\n", Kind::None, 0, 0, 0},
        {"alarm of 4 lines", "CMD:ALARM MCTP/1.0 CS\n@2@1\n@2@1\nEND\n", Kind::Malformed, 0, 0,
         0},
        {"alarm of 2 lines", "CMD:ALARM MCTP/1.0 CS\nEND\n", Kind::Malformed, 0, 0, 0},
        {"keep-alive answer", "CMD:ALIVE MCTP/1.0 OK\nEND\n", Kind::None, 0, 0, 0},
        {"NUL cuts the text", std::string("CMD:ALIVE\0CMD:ALARM\n@2@1\nEND\n", 29), Kind::None, 0,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CameraEventBlock b = CameraEventBlock::Parse(c.block);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.mask, c.mask);
        EXPECT_EQ(b.code, c.code);
        EXPECT_EQ(b.value, c.value);
    }
}

}  // namespace
