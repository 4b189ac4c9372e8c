/*
 * Maps the command-line names of the module's registers to their codes and back. Two fixed tables
 * list the write names and the read names in register order. A name's index plus kFirstRegister is
 * its code, and a code minus it is the index. Lookup by name scans a table with an ASCII case
 * fold, and lookup by code is a bounds-checked index.
 */
#include "codec/RegisterKeys.h"

#include <array>

namespace {

// Index i names register i + 1, as the module numbers them from 01.
constexpr std::array<std::string_view, 16> kWriteKeys{
    "mode",  "volume", "eq",   "play",      "volume-up", "volume-down", "next",         "prev",
    "pause", "stop",   "loop", "stop-loop", "rs485-on",  "rs485-off",   "id-return-on", "id-return-off",
};
constexpr std::array<std::string_view, 4> kReadKeys{"mode", "volume", "eq", "status"};

constexpr int kFirstRegister = 0x01;

// Only `a` is folded to lower case, and `b` is compared as it is, so this matches only against
// lower-case names, as both tables hold.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// "VOLUME" folds to "volume" at index 1, so it yields register 2 in either table.
std::optional<int> ByKey(std::span<const std::string_view> keys, std::string_view key)
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (SameIgnoringCase(key, keys[i]))
            return kFirstRegister + static_cast<int>(i);
    }
    return std::nullopt;
}

std::string_view KeyOf(std::span<const std::string_view> keys, int reg)
{
    // Codes outside the table give an empty view: 0 or 17 for writes, 5 for reads; 0x10 gives
    // "id-return-off".
    const int i = reg - kFirstRegister;
    if (i < 0 || i >= static_cast<int>(keys.size()))
        return {};
    return keys[static_cast<std::size_t>(i)];
}

}  // namespace

std::optional<int> WriteRegisterByKey(std::string_view key) { return ByKey(kWriteKeys, key); }
std::optional<int> ReadRegisterByKey(std::string_view key) { return ByKey(kReadKeys, key); }
std::string_view WriteRegisterKey(int reg) { return KeyOf(kWriteKeys, reg); }
std::string_view ReadRegisterKey(int reg) { return KeyOf(kReadKeys, reg); }
std::span<const std::string_view> WriteRegisterKeys() { return kWriteKeys; }
std::span<const std::string_view> ReadRegisterKeys() { return kReadKeys; }
