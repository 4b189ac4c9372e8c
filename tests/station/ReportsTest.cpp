// Reports written unit by unit, appended across runs, read back with real
// parsers; a folder that cannot take them is refused with its reason.
#include "station/Reports.h"

#include "codec/ModbusRequests.h"
#include "tests/station/ReportsTest.h"
#include "tests/support/NormalUser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using station::StepResult;
using station::UnitResult;
using station::Verdict;

class ReportFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id, so test processes running at the same time never
        // share report files.
        m_folder = (fs::temp_directory_path() / ("kestrel-reports-" + std::to_string(getpid()))).string();
        fs::create_directories(m_folder);
    }
    // Removes the folder and every report written into it, whether or not the test passed.
    void TearDown() override { fs::remove_all(m_folder); }

    std::string m_folder;
};

// Every field except index, name, verdict and reason is fixed. The step gets no exchange, which is
// why its JSON record shows a null status.
StepResult Step(int index, std::string name, Verdict verdict, std::string reason = "")
{
    StepResult s;
    s.index = index;
    s.name = std::move(name);
    s.kind = "read";
    s.command = "read";
    s.verdict = verdict;
    s.reason = std::move(reason);
    s.time = "2026-12-12T10:00:00.000Z";
    s.ms = 12.5;
    s.addr = 1;
    return s;
}

// The fixed 1.25 seconds is what the CSV's last column shows as "1.250", with three decimals.
UnitResult Unit(std::string serial, Verdict verdict, std::vector<StepResult> steps, std::string failed = "")
{
    UnitResult u;
    u.serial = std::move(serial);
    u.started = "2026-12-12T10:00:00.000Z";
    u.verdict = verdict;
    u.failedStep = std::move(failed);
    u.seconds = 1.25;
    u.steps = std::move(steps);
    return u;
}

TEST_F(ReportFolder, UnitsAreAppendedAcrossRunsAndReadBack)
{
    // This failing step carries a full transaction and register list, so its JSON record and its
    // XML failure text can be checked field by field.
    StepResult read = Step(1, "volume is 20", Verdict::Fail, "volume = 3, expected 20");
    read.expectation = "volume = 20";
    master::Transaction t;
    t.request = mb::ReadHolding(1, 2, 1);
    t.reply = {0x01, 0x03, 0x02, 0x00, 0x03, 0xF8, 0x45};
    t.rtuReply = t.reply;
    t.outcome = Outcome::Ok;
    // Read back from the record as 14.3, so the record keeps milliseconds to one decimal.
    t.ms = 14.25;
    read.exchange = t;
    read.registers = {{2, "volume", 3}};
    // The name holds XML's special characters and double quotes. The XML parser returning them
    // unchanged shows that the writer escaped them.
    StepResult exception = Step(2, "mode <&> \"x\"", Verdict::Fail, "exception 02 (illegal data address)");
    master::Transaction e;
    e.request = mb::ReadHolding(1, 9, 1);
    // An exception reply: the function code comes back with its high bit set, followed by
    // exception code 2, which the record must name.
    e.reply = {0x01, 0x83, 0x02, 0xC0, 0xF1};
    e.rtuReply = e.reply;
    e.outcome = Outcome::Exception;
    exception.exchange = e;

    // The second serial holds a comma and double quotes, which the CSV writer must quote for
    // Python's csv reader to return it whole.
    const std::vector<UnitResult> units = {
        Unit("SN-0001", Verdict::Pass,
             {Step(1, "volume is 20", Verdict::Pass), Step(2, "note", Verdict::Pass)}),
        Unit("SN,\"0002\"", Verdict::Fail, {read, exception}, "volume is 20"),
        Unit("SN-0003", Verdict::Aborted,
             {Step(1, "volume is 20", Verdict::Aborted, "aborted (Ctrl+C)"),
              Step(2, "note", Verdict::Skipped, "not run")},
             "volume is 20"),
    };
    // Two runs on the same day: the second appends to the first's files.
    for (int run = 0; run < 2; ++run) {
        // Each run gets a new Reports object, as a new start of the program would. Open must find
        // today's files and append to them rather than rewrite them.
        station::Reports reports;
        std::string why;
        ASSERT_TRUE(reports.Open(m_folder, "bench", "line 2", "/dev/ttyUSB0 9600 8N1", why)) << why;
        // The first run writes units 0 and 1, and the second run writes unit 2 alone.
        const std::size_t first = run == 0 ? 0 : 2;
        for (std::size_t i = first; i < (run == 0 ? 2 : 3); ++i)
            ASSERT_TRUE(reports.Write(units[i], why)) << why;
    }

    const stationtest::ReportPaths paths = stationtest::TodaysReports(m_folder, "bench");
    const nlohmann::json read_back = stationtest::ReadReports(paths.csv, paths.xml);
    const nlohmann::json csv = read_back["csv"];
    // One header and three units. A second header row from the second Open would make this five.
    ASSERT_EQ(csv.size(), 4u) << csv.dump();
    EXPECT_EQ(csv[0],
              nlohmann::json({"time", "station", "plan", "serial", "result", "failed_step", "seconds"}));
    // Time is the unit's start; station is Open's third argument and plan is its second.
    EXPECT_EQ(csv[1], nlohmann::json(
                          {"2026-12-12T10:00:00.000Z", "line 2", "bench", "SN-0001", "PASS", "", "1.250"}));
    EXPECT_EQ(csv[2][3], "SN,\"0002\"");
    EXPECT_EQ(csv[2][4], "FAIL");
    EXPECT_EQ(csv[2][5], "volume is 20");
    EXPECT_EQ(csv[3][4], "ABORTED");
    // Line feeds only. On this platform the CSV has no carriage returns.
    EXPECT_FALSE(read_back["csv_crlf"]);

    const std::vector<nlohmann::json> records = stationtest::ReadJsonLines(paths.jsonl);
    // One record per step: two steps in each of three units gives six.
    ASSERT_EQ(records.size(), 6u);
    // Records 0 and 1 belong to the first unit, so record 2 is the first step of the second unit.
    const nlohmann::json& r = records[2];
    EXPECT_EQ(r["unit"], "SN,\"0002\"");
    EXPECT_EQ(r["step"], 1);
    EXPECT_EQ(r["name"], "volume is 20");
    EXPECT_EQ(r["link"], "/dev/ttyUSB0 9600 8N1");
    // The request is the frame mb::ReadHolding built, CRC included, written as spaced hex.
    EXPECT_EQ(r["request"], "01 03 00 02 00 01 25 CA");
    EXPECT_EQ(r["reply"], "01 03 02 00 03 F8 45");
    EXPECT_EQ(r["status"], "ok");
    EXPECT_EQ(r["ms"], 14.3);
    EXPECT_EQ(r["expect"], "volume = 20");
    EXPECT_EQ(r["result"], "fail");
    EXPECT_EQ(r["reason"], "volume = 3, expected 20");
    EXPECT_EQ(r["registers"], nlohmann::json::parse(R"([{"register":2,"name":"volume","value":3}])"));
    EXPECT_EQ(records[3]["exception"], nlohmann::json::parse(R"({"code":2,"name":"illegal data address"})"));
    EXPECT_EQ(records[0]["status"], nullptr);  // a step without a transaction
    EXPECT_EQ(records[5]["result"], "skipped");

    const nlohmann::json suites = read_back["xml"];
    // One testsuite per unit, in the order they were written.
    ASSERT_EQ(suites.size(), 3u);
    EXPECT_EQ(suites[0]["attrs"]["name"], "SN-0001");
    EXPECT_EQ(suites[0]["attrs"]["failures"], "0");
    EXPECT_EQ(suites[0]["properties"]["result"], "PASS");
    EXPECT_EQ(suites[1]["attrs"]["name"], "SN,\"0002\"");
    // Both failing steps of the second unit count as failures. The hostname attribute carries the
    // station name.
    EXPECT_EQ(suites[1]["attrs"]["failures"], "2");
    EXPECT_EQ(suites[1]["attrs"]["hostname"], "line 2");
    EXPECT_EQ(suites[1]["cases"][0]["failure"], "volume = 3, expected 20");
    // The failure body lists the request, reply and status, one per line.
    EXPECT_EQ(suites[1]["cases"][0]["failure_text"],
              "request 01 03 00 02 00 01 25 CA\nreply 01 03 02 00 03 F8 45\nstatus ok");
    EXPECT_EQ(suites[1]["cases"][1]["name"], "mode <&> \"x\"");
    // Each testcase's classname is the plan name.
    EXPECT_EQ(suites[1]["cases"][1]["classname"], "bench");
    // In the third unit the aborted step counts as an error and the unrun step as skipped.
    EXPECT_EQ(suites[2]["attrs"]["errors"], "1");
    EXPECT_EQ(suites[2]["attrs"]["skipped"], "1");
    EXPECT_EQ(suites[2]["cases"][0]["error"], "aborted (Ctrl+C)");
    EXPECT_EQ(suites[2]["cases"][1]["skipped"], "not run");
}

TEST_F(ReportFolder, AUnitWrittenAfterMidnightGoesToThatDaysFiles)
{
    // Noon local time, with tm_isdst = -1 so mktime decides daylight saving itself. Adding 24
    // hours to noon cannot land on the same date, even across a one-hour shift.
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 12;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    std::time_t now = std::mktime(&noon);
    station::Reports reports;
    // Write takes the date from this clock, so moving `now` changes the day without waiting.
    reports.SetClock([&] { return now; });
    std::string why;
    ASSERT_TRUE(reports.Open(m_folder, "bench", "line 2", "", why)) << why;
    ASSERT_TRUE(reports.Write(Unit("SN-0001", Verdict::Pass, {Step(1, "volume", Verdict::Pass)}), why))
        << why;
    // A day later, so this Write must leave the first day's files and start new ones.
    now += 24 * 60 * 60;
    ASSERT_TRUE(reports.Write(Unit("SN-0002", Verdict::Pass, {Step(1, "volume", Verdict::Pass)}), why))
        << why;
    // CsvPath follows the day of the last write, not the day Open was called.
    EXPECT_EQ(reports.CsvPath(), m_folder + "/bench-2026-12-13.csv");

    // Each day's files must have their own header and hold only that day's unit.
    for (const auto& [day, serial] : {std::pair{"2026-12-12", "SN-0001"}, {"2026-12-13", "SN-0002"}}) {
        const std::string base = m_folder + "/bench-" + day;
        const nlohmann::json read_back = stationtest::ReadReports(base + ".csv", base + ".xml");
        ASSERT_EQ(read_back["csv"].size(), 2u) << day << ": " << read_back["csv"].dump();
        EXPECT_EQ(read_back["csv"][0][0], "time") << day;
        EXPECT_EQ(read_back["csv"][1][3], serial) << day;
        ASSERT_EQ(read_back["xml"].size(), 1u) << day;
        EXPECT_EQ(read_back["xml"][0]["attrs"]["name"], serial) << day;
        const std::vector<nlohmann::json> records = stationtest::ReadJsonLines(base + ".jsonl");
        ASSERT_EQ(records.size(), 1u) << day;
        EXPECT_EQ(records[0]["unit"], serial) << day;
    }
}

TEST_F(ReportFolder, AFolderThatCannotTakeThemIsRefusedWithItsReason)
{
    station::Reports reports;
    std::string why;
    // A missing folder is refused rather than created, and the reason is its path followed by ":
    // no such folder".
    EXPECT_FALSE(reports.Open(m_folder + "/missing", "bench", "", "", why));
    EXPECT_EQ(why, m_folder + "/missing: no such folder");

    // Only a normal user meets a folder's permissions.
    const std::string readOnly = m_folder + "/read-only";
    fs::create_directories(readOnly);
    // 0555 lets the folder be read and entered, but nothing can be created in it.
    chmod(readOnly.c_str(), 0555);
    // The lambda's outcome comes back as a string: empty when Open was refused with the expected
    // reason, otherwise what happened instead.
    const std::string failure = testsupport::AsNormalUser({m_folder, readOnly}, [&]() -> std::string {
        station::Reports r;
        std::string reason;
        if (r.Open(readOnly, "bench", "", "", reason))
            return "opened";
        // The reason names today's CSV path followed by the system's error text, so creating the
        // CSV is what fails.
        const std::string expected =
            stationtest::TodaysReports(readOnly, "bench").csv + ": Permission denied";
        return reason == expected ? "" : "reason: " + reason;
    });
    EXPECT_EQ(failure, "");
}

}  // namespace
