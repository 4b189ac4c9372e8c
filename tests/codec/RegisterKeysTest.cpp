// The command line's register names against the module's register table.
#include "codec/RegisterKeys.h"

#include "codec/RegisterMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each write and read name must map to its register and each register back to the same name, so
// the two directions of the lookup cannot drift apart.
TEST(RegisterKeys, EveryNameAndCodeBothWays)
{
    struct Row {
        std::string_view key;
        int reg;
    };
    // Sixteen write names, one for each register from 0x01 to 0x10.
    const Row writes[] = {
        {"mode", 0x01},      {"volume", 0x02},      {"eq", 0x03},           {"play", 0x04},
        {"volume-up", 0x05}, {"volume-down", 0x06}, {"next", 0x07},         {"prev", 0x08},
        {"pause", 0x09},     {"stop", 0x0A},        {"loop", 0x0B},         {"stop-loop", 0x0C},
        {"rs485-on", 0x0D},  {"rs485-off", 0x0E},   {"id-return-on", 0x0F}, {"id-return-off", 0x10},
    };
    for (const Row& r : writes) {
        // Streaming the key or register names the failing row.
        EXPECT_EQ(WriteRegisterByKey(r.key), r.reg) << r.key;
        EXPECT_EQ(WriteRegisterKey(r.reg), r.key) << r.reg;
    }
    // Reads share names with writes for 0x01 to 0x03, but 0x04 is "status" here and "play" on the
    // write side, so the two lookups keep separate tables.
    const Row reads[] = {{"mode", 0x01}, {"volume", 0x02}, {"eq", 0x03}, {"status", 0x04}};
    for (const Row& r : reads) {
        EXPECT_EQ(ReadRegisterByKey(r.key), r.reg) << r.key;
        EXPECT_EQ(ReadRegisterKey(r.reg), r.key) << r.reg;
    }
}

// One name for each register the console lists, and no more.
TEST(RegisterKeys, SameRegistersAsTheConsoleTable)
{
    // Equal sizes, together with a name for every table entry, tie each name list to its register
    // table.
    ASSERT_EQ(WriteRegisterKeys().size(), WriteRegisterTable().size());
    for (const RegisterEntry& e : WriteRegisterTable())
        EXPECT_FALSE(WriteRegisterKey(e.reg).empty()) << e.code;
    ASSERT_EQ(ReadRegisterKeys().size(), ReadRegisterTable().size());
    for (const RegisterEntry& e : ReadRegisterTable())
        EXPECT_FALSE(ReadRegisterKey(e.reg).empty()) << e.code;
}

// Names must match as whole text: misspellings, extra blanks, a trailing dash and a register
// number written as digits are all unknown.
TEST(RegisterKeys, UnknownNamesAndCodes)
{
    for (std::string_view key : {"", "volum", "volume ", " volume", "play-", "02", "status-x"})
        EXPECT_FALSE(WriteRegisterByKey(key).has_value()) << '"' << key << '"';
    // Read-only and write-only names stay on their side.
    EXPECT_FALSE(WriteRegisterByKey("status").has_value());
    EXPECT_FALSE(ReadRegisterByKey("play").has_value());
    // "Volume-Up" still gives 0x05, so name matching ignores letter case.
    EXPECT_EQ(WriteRegisterByKey("Volume-Up"), 0x05);
    // 0x11 is one past the last write register. 0x102 has the low byte 0x02 (volume), so getting
    // an empty name shows the register is not cut to one byte.
    for (int reg : {-1, 0, 0x11, 0x102})
        EXPECT_TRUE(WriteRegisterKey(reg).empty()) << reg;
    // 0x05 has a write name but no read name.
    EXPECT_TRUE(ReadRegisterKey(0x05).empty());
}

}  // namespace
