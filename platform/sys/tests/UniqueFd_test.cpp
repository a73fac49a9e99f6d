/*
 * Tests who closes a descriptor by giving a pipe's write end to a UniqueFd and looking for end of
 * file at the read end. Each test follows that one descriptor through destruction, release, reset
 * or moves, so both a missing close and an early one show up.
 */
#include "sys/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

using tarvo::sys::UniqueFd;

// A pipe whose read end tells at once, without waiting, whether every
// write end is closed: a closed writer reads as end of file.
struct Pipe {
    Pipe()
    {
        // O_NONBLOCK makes a read of an empty pipe fail at once with -1 while a writer is open,
        // where it would otherwise block.
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        readEnd.reset(ends[0]);
        writeEnd = ends[1];
    }
    bool WriterClosed() const
    {
        char c;
        return ::read(readEnd.get(), &c, 1) == 0;
    }
    UniqueFd readEnd;
    // A plain number that Pipe never closes; it keeps its value after the close, so tests can
    // still compare with it.
    int writeEnd = -1;  // handed to the owner under test
};

TEST(UniqueFdTest, ClosesWhatItOwnsWhenItGoesAway)
{
    Pipe pipe;
    {
        UniqueFd owner(pipe.writeEnd);
        EXPECT_TRUE(owner.valid());
        EXPECT_EQ(owner.get(), pipe.writeEnd);
        EXPECT_FALSE(pipe.WriterClosed());
    }
    EXPECT_TRUE(pipe.WriterClosed());
}

TEST(UniqueFdTest, EmptyForANegativeDescriptor)
{
    // Any negative number is stored as -1, so -5 also reads back as -1.
    for (const UniqueFd& empty : {UniqueFd(), UniqueFd(-1), UniqueFd(-5)}) {
        EXPECT_FALSE(empty.valid());
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.get(), -1);
    }
}

TEST(UniqueFdTest, ReleaseHandsTheDescriptorBackOpen)
{
    Pipe pipe;
    int released = -1;
    {
        UniqueFd owner(pipe.writeEnd);
        released = owner.release();
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_EQ(released, pipe.writeEnd);
    EXPECT_FALSE(pipe.WriterClosed());
    // The write succeeds only if the released descriptor is still open.
    EXPECT_EQ(::write(released, "x", 1), 1);
    ::close(released);
}

TEST(UniqueFdTest, ResetClosesTheOldDescriptorAndKeepsTheNew)
{
    Pipe first, second;
    UniqueFd owner(first.writeEnd);
    owner.reset(second.writeEnd);
    EXPECT_TRUE(first.WriterClosed());
    EXPECT_FALSE(second.WriterClosed());
    EXPECT_EQ(owner.get(), second.writeEnd);

    owner.reset(second.writeEnd);  // the same descriptor again: kept open
    EXPECT_FALSE(second.WriterClosed());

    owner.reset();
    EXPECT_TRUE(second.WriterClosed());
    EXPECT_FALSE(owner.valid());
}

TEST(UniqueFdTest, MoveHandsOwnershipOver)
{
    Pipe first, second;
    UniqueFd from(first.writeEnd);
    UniqueFd to(std::move(from));
    EXPECT_FALSE(from.valid());
    EXPECT_EQ(to.get(), first.writeEnd);

    UniqueFd other(second.writeEnd);
    other = std::move(to);  // closes what other held before
    EXPECT_TRUE(second.WriterClosed());
    EXPECT_FALSE(first.WriterClosed());
    EXPECT_FALSE(to.valid());

    UniqueFd& self = other;
    // The move empties the owner first and then resets it with the same number, so reset finds no
    // old descriptor to close.
    other = std::move(self);  // a self-move keeps the descriptor open
    EXPECT_FALSE(first.WriterClosed());
    EXPECT_EQ(other.get(), first.writeEnd);

    from = std::move(other);
    // The move left other at -1, so this closes nothing; the pipe's end closes only when from is
    // emptied below.
    other = UniqueFd();
    EXPECT_FALSE(first.WriterClosed());
    from = UniqueFd();
    EXPECT_TRUE(first.WriterClosed());
}

}  // namespace
