// The failure record of the link's latest call, and the names of its reasons.
#include "link/LinkFailure.h"

#include "link/LinkDetail.h"

#include <ostream>

namespace {
LinkFailureRecord g_lastFailure;  // one thread calls the link, as it does the windows
}  // namespace

// The record is returned by value, so later link calls do not change a copy the caller already
// holds.
LinkFailureRecord LinkLastFailure() { return g_lastFailure; }

// A value-initialised record has reason None and error 0, the state a successful call leaves.
void ClearLinkFailure() { g_lastFailure = {}; }

// The record is overwritten with no trace of any earlier failure, so only the latest reason
// survives.
void SetLinkFailure(LinkFailure reason, int error) { g_lastFailure = {reason, error}; }

const char* LinkFailureName(LinkFailure reason)
{
    // The switch has one case per enumerator and no default. A compiler's switch-coverage warning
    // can then flag a reason added to the enum without a name here.
    switch (reason) {
    case LinkFailure::None: return "None";
    case LinkFailure::BadArgument: return "BadArgument";
    case LinkFailure::BadPortName: return "BadPortName";
    case LinkFailure::PortMissing: return "PortMissing";
    case LinkFailure::NotAPort: return "NotAPort";
    case LinkFailure::PortLocked: return "PortLocked";
    case LinkFailure::PortBusy: return "PortBusy";
    case LinkFailure::NoPermission: return "NoPermission";
    case LinkFailure::OpenFailed: return "OpenFailed";
    case LinkFailure::BadBaud: return "BadBaud";
    case LinkFailure::BadParity: return "BadParity";
    case LinkFailure::SettingRefused: return "SettingRefused";
    case LinkFailure::BaudNotKept: return "BaudNotKept";
    case LinkFailure::ParityNotKept: return "ParityNotKept";
    case LinkFailure::DataBitsNotKept: return "DataBitsNotKept";
    case LinkFailure::StopBitsNotKept: return "StopBitsNotKept";
    case LinkFailure::RawLineNotKept: return "RawLineNotKept";
    case LinkFailure::QueueRefused: return "QueueRefused";
    case LinkFailure::NoPortHeld: return "NoPortHeld";
    case LinkFailure::HungUp: return "HungUp";
    case LinkFailure::TransferFailed: return "TransferFailed";
    case LinkFailure::WriteTimedOut: return "WriteTimedOut";
    case LinkFailure::SocketFailed: return "SocketFailed";
    case LinkFailure::BadAddress: return "BadAddress";
    case LinkFailure::ConnectRefused: return "ConnectRefused";
    case LinkFailure::ConnectTimedOut: return "ConnectTimedOut";
    case LinkFailure::ConnectFailed: return "ConnectFailed";
    case LinkFailure::NoSocket: return "NoSocket";
    case LinkFailure::CloseFailed: return "CloseFailed";
    }
    // This is reached only by a value outside the enumerators, for example one cast from an
    // integer.
    return "?";
}

// This lets test frameworks that print through operator<<, such as GoogleTest, show
// "ParityNotKept" rather than a bare number when an expectation fails.
std::ostream& operator<<(std::ostream& os, LinkFailure reason) { return os << LinkFailureName(reason); }
