// Bytes off the line, whatever they are: the verdict on a reply, the
// description of a frame, the lengths a frame's first bytes announce and the
// Modbus TCP unwrapping neither crash nor read out of bounds, and hold
// together.
#include "codec/FrameDescribe.h"
#include "codec/ModbusRequests.h"
#include "codec/RtuFrames.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte splits the rest into a request and a reply.
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::size_t cut = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    const std::span<const std::uint8_t> request = rest.first(cut);
    const std::span<const std::uint8_t> reply = rest.subspan(cut);

    const Outcome outcome = ClassifyReply(request, reply);
    Check(OutcomeName(outcome) != nullptr);
    if (outcome == Outcome::Ok || outcome == Outcome::Exception)
        Check(rtu::CrcChecks(reply));
    if (outcome == Outcome::Ok && !request.empty() && request[0] != 0)
        Check(reply[0] == request[0]);
    if (outcome == Outcome::Ok)
        Check(rtu::ReplyLength(reply) == 0 || rtu::ReplyLength(reply) == reply.size());

    for (FrameRole role : {FrameRole::Guess, FrameRole::Request, FrameRole::Reply})
        Check(!DescribeFrame(reply, role).empty());
    const std::vector<std::uint16_t> values = ReplyValues(reply);
    Check(values.empty() || reply.size() == 5 + 2 * values.size());

    const std::size_t length = mb::MbapLength(rest);
    Check(length == 0 || length >= 6);
    if (const std::optional<std::vector<std::uint8_t>> frame = mb::MbapToRtu(rest)) {
        Check(rtu::CrcChecks(*frame));
        // Back to the same ADU: nothing lost or added on the way.
        Check(mb::RtuToMbap(*frame, mb::MbapTransactionId(rest))
              == std::vector<std::uint8_t>(rest.begin(), rest.end()));
    }
    for (const std::vector<std::uint8_t>& f : rtu::SplitFrames(rest))
        Check(!f.empty());
    return 0;
}
