// The link's helpers that do not depend on the platform.
#include "link/LinkDetail.h"

#include "codec/TextNumber.h"

#include <cstddef>

// ParseDecimal's result is cast to unsigned and masked to its low 16 bits, so the value wraps
// rather than being refused: 70000 gives 70000 & 0xFFFF = 4464, and -1 gives 65535.
std::uint16_t TcpPortFromText(std::string_view text)
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(ParseDecimal(text)) & 0xFFFFu);
}

int RefuseTransfer(bool portHeld, const void* bytes, int len, LinkFailure unheld)
{
    // The record is cleared first, so a call that passes every check leaves the reason at None.
    ClearLinkFailure();
    // A missing port is reported before a bad buffer or length, so with no port held the reason is
    // `unheld` whatever the arguments.
    if (!portHeld)
        return Fail(-1, unheld);
    if (len < 0 || (bytes == nullptr && len > 0))
        return Fail(-1, LinkFailure::BadArgument);
    return 0;
}

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Worked case: "ttyUSB2" against "ttyUSB10" matches byte for byte up to the digits, then the runs
// "2" and "10" differ in significant length, 1 against 2, so the first is less.
bool NaturalLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the runs as numbers without converting them, so any length works.
            std::size_t ai = i;
            std::size_t bj = j;
            while (ai < a.size() && a[ai] == '0')
                ++ai;
            while (bj < b.size() && b[bj] == '0')
                ++bj;
            std::size_t ae = ai;
            std::size_t be = bj;
            while (ae < a.size() && IsDigit(a[ae]))
                ++ae;
            while (be < b.size() && IsDigit(b[be]))
                ++be;
            // After leading zeros are skipped, a longer run of significant digits is the larger
            // number.
            if (ae - ai != be - bj)
                return ae - ai < be - bj;
            if (int c = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj)); c != 0)
                return c < 0;
            // Equal values: fewer leading zeros first keeps the order total.
            if (ae - i != be - j)
                return ae - i < be - j;
            i = ae;
            j = be;
            continue;
        }
        if (a[i] != b[j]) {
            // Bytes are compared as unsigned, so bytes of 0x80 and above sort after ASCII.
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    // One side is used up here. The shorter remainder sorts first, so a prefix precedes its
    // extension. Two equal strings give false, as a strict order needs.
    return a.size() - i < b.size() - j;
}
