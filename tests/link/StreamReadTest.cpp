// The master's read on the serial link, against real peers on both
// platforms: it returns as soon as bytes are in, 0 after its own time-out
// with nothing, and leaves the console's reads as they were.
#include "tests/link/SerialLinkFixture.h"

#include "codec/ModbusRequests.h"
#include "codec/RtuFrames.h"

#include <algorithm>
#include <cstdio>

namespace seriallink {
namespace {

// A master's read of one reply: pieces until the length the first bytes
// announce is in, or `timeoutMs` with nothing new.
Bytes ReadReply(int timeoutMs, Clock::duration* firstByteAfter = nullptr)
{
    // Pieces from every read are appended here, so a reply split across several reads comes back
    // whole.
    Bytes reply;
    // Taken once before the first read, so `*firstByteAfter` measures from the call to the arrival
    // of the first piece, not between pieces.
    const auto start = Clock::now();
    std::uint8_t piece[kReadSize];
    for (;;) {
        // Each read gets the full `timeoutMs` again, so the whole call can run longer than
        // `timeoutMs` while bytes keep coming. A return of 0 or less ends it with whatever has
        // arrived, which may be nothing.
        const int n = ComReadSome(piece, kReadSize, timeoutMs);
        if (n <= 0)
            return reply;
        // Set only for the first non-empty piece; a null pointer skips the timing.
        if (reply.empty() && firstByteAfter)
            *firstByteAfter = Clock::now() - start;
        reply.insert(reply.end(), piece, piece + n);
        // A `want` of 0 is treated as not yet known, so reading goes on until enough bytes are in
        // to give a length and then at least that many.
        if (const std::size_t want = rtu::ReplyLength(reply); want != 0 && reply.size() >= want)
            return reply;
    }
}

// Returns ComWrite's count, which the tests compare with the frame's length.
int Send(const Bytes& frame) { return ComWrite(frame.data(), static_cast<int>(frame.size())); }

TEST_F(SerialLink, ReadSomeReturnsWithTheReplyNotAtTheTimeout)
{
    FarEnd farEnd;
    // Register index 1 holds 300, the value the one-register read below expects back.
    farEnd.registers = {0, 300};
    SerialPeer peer(farEnd);
    ASSERT_EQ(Open(peer), 1);

    ASSERT_EQ(Send(mb::ReadHolding(1, 1, 1)), frame::kRtuRequestLen);
    const auto start = Clock::now();
    // The per-read time-out is 2000 ms, but the test requires under 1000 ms, so the loop must end
    // because ReplyLength saw a complete reply and not because a read timed out.
    const Bytes reply = ReadReply(2000);
    const auto took = Clock::now() - start;
    std::printf("03 reply of %zu bytes complete after %.1f ms\n", reply.size(), Ms(took));
    EXPECT_EQ(reply, ReadRegistersReply(1, {300}));
    EXPECT_LT(took, 1000ms) << "the read waited for its time-out";
    EXPECT_EQ(LastReason(), LinkFailure::None);
}

TEST_F(SerialLink, ReadSomeWaitsForALateReply)
{
    FarEnd farEnd;
    // The far end holds its reply back by LateReply before sending.
    farEnd.replyDelay = SerialPeer::LateReply();
    SerialPeer peer(farEnd);
    ASSERT_EQ(Open(peer), 1);

    // A write-single request is answered with an exact echo, so the reply must equal `request`.
    const Bytes request = mb::WriteSingle(1, 0x02, 9);
    ASSERT_EQ(Send(request), frame::kRtuRequestLen);
    Clock::duration firstByte{};
    EXPECT_EQ(ReadReply(3000, &firstByte), request);
    EXPECT_GE(firstByte, SerialPeer::LateReply() - 20ms);
    // Below the 3000 ms time-out, so the first byte came with the reply and not with an expired
    // read.
    EXPECT_LT(firstByte, 2500ms);
}

TEST_F(SerialLink, ReadSomeOfASilentLineEndsAtItsOwnTimeout)
{
    // The lambda is called at once to build a FarEnd that never answers.
    SerialPeer peer([] {
        FarEnd silent;
        silent.silent = true;
        return silent;
    }());
    ASSERT_EQ(Open(peer), 1);
    ReadBuffer buf{};
    // Filled beforehand so that AllAre can show no read wrote into the buffer.
    buf.fill(0xAA);
    // A time-out of 0 checks an immediate poll; 40 and 150 check that the wait is at least that
    // long and ends within kLateSlack.
    for (const int timeoutMs : {0, 40, 150}) {
        const auto start = Clock::now();
        EXPECT_EQ(ComReadSome(buf.data(), kReadSize, timeoutMs), 0) << timeoutMs;
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(timeoutMs)) << timeoutMs;
        EXPECT_LT(took, std::chrono::milliseconds(timeoutMs) + kLateSlack) << timeoutMs;
        EXPECT_EQ(LastReason(), LinkFailure::None) << "a time-out is no failure";
    }
    EXPECT_TRUE(AllAre(buf, 0, 0xAA));
    EXPECT_EQ(ComReadSome(buf.data(), 0, 1000), 0) << "an empty read asks for nothing";

    // The console's read keeps its own total time-out afterwards.
    const auto start = Clock::now();
    // ComRead takes no time-out argument and still waits kReadTimeout128, so the time-outs given
    // to ComReadSome did not change it.
    EXPECT_EQ(ComRead(buf.data(), kReadSize), 0);
    EXPECT_GE(Clock::now() - start, kReadTimeout128);
    EXPECT_LT(Clock::now() - start, kReadTimeout128 + kLateSlack);
}

TEST_F(SerialLink, ReadSomeWithoutAPortOrABuffer)
{
    ReadBuffer buf{};
    // No Open yet: the missing port is reported before any argument is looked at.
    EXPECT_EQ(ComReadSome(buf.data(), kReadSize, 10), -1);
    EXPECT_EQ(LastReason(), LinkFailure::NoPortHeld);
    SerialPeer peer;
    ASSERT_EQ(Open(peer), 1);
    // With a port open, a null buffer and a negative length both reach the argument check and give
    // BadArgument.
    EXPECT_EQ(ComReadSome(nullptr, kReadSize, 10), -1);
    EXPECT_EQ(LastReason(), LinkFailure::BadArgument);
    EXPECT_EQ(ComReadSome(buf.data(), -1, 10), -1);
    EXPECT_EQ(LastReason(), LinkFailure::BadArgument);
}

}  // namespace
}  // namespace seriallink
