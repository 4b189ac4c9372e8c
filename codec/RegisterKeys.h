// The module's registers by the names a command line uses for them, beside
// their codes (RegisterMap.h has the console's labels for the same codes).
#pragma once

#include <optional>
#include <span>
#include <string_view>

// The register a name stands for: write registers "mode" .. "id-return-off"
// are 01 .. 10, read registers "mode" "volume" "eq" "status" are 01 .. 04.
// Names match whole and without regard to ASCII case; nullopt for none.
std::optional<int> WriteRegisterByKey(std::string_view key);
std::optional<int> ReadRegisterByKey(std::string_view key);

// The name of a register code; empty when the module has no such register.
std::string_view WriteRegisterKey(int reg);
std::string_view ReadRegisterKey(int reg);

// Every name in register order, for help texts and messages.
std::span<const std::string_view> WriteRegisterKeys();
std::span<const std::string_view> ReadRegisterKeys();
