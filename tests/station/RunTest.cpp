// Whole runs of `kestrel-cli run`, as a line's script runs it: the program
// with a plan, serial numbers piped into it, against the simulator on a socat
// pair; its exit status, what it shows and the reports it leaves.
#include "tests/station/ReportsTest.h"
#include "tests/station/StationRun.h"
#include "tests/support/ModbusPeer.h"
#include "tests/support/NormalUser.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using stationtest::RunResult;
using stationtest::RunStation;
using stationtest::StationProcess;

// Each test gets a pty pair, the simulator on end B, and a fresh report folder. SetUp waits for "
// on " in the simulator's log before any test talks to it.
class Run : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = (fs::temp_directory_path() / ("kestrel-station-" + std::to_string(getpid()))).string();
        fs::create_directories(m_folder);
        ASSERT_TRUE(m_sim.WaitFor(" on ")) << m_sim.Log();
    }
    void TearDown() override
    {
        // The simulator is stopped first. Its log is printed only when the test failed, so passing
        // runs stay quiet.
        m_sim.Stop();
        if (HasFailure())
            std::printf("simulator:\n%s", m_sim.Log().c_str());
        fs::remove_all(m_folder);
    }

    // The frames the simulator received ("<-" lines of its log).
    std::size_t FramesReceived() const
    {
        std::size_t n = 0;
        std::istringstream log(m_sim.Log());
        for (std::string line; std::getline(log, line);)
            n += line.find("<-") != std::string::npos;
        return n;
    }

    std::string Plan(const std::string& name, const std::string& text)
    {
        const std::string path = m_folder + "/" + name + ".toml";
        // The plan's name line comes first, and that name is what TodaysReports uses to find the
        // report files.
        std::ofstream(path) << "name = \"" << name << "\"\n" << text;
        return path;
    }

    std::vector<std::string> Args(const std::string& plan, std::vector<std::string> more = {})
    {
        // Index 3 is the port and index 5 is the report folder. Tests overwrite those indices, so
        // this order must stay.
        std::vector<std::string> args{"run", plan, "-p", m_pair.PathA(), "--report", m_folder};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    stationtest::ReportPaths Reports(const std::string& plan) const
    {
        return stationtest::TodaysReports(m_folder, plan);
    }

    // The CSV's rows after its header, and the XML's suites, as parsed.
    nlohmann::json ReadBack(const std::string& plan) const
    {
        return stationtest::ReadReports(Reports(plan).csv, Reports(plan).xml);
    }

    testsupport::PtyPair m_pair;
    // Built from m_pair's end B, which works only because m_pair is declared, and so constructed,
    // first.
    testsupport::SimProcess m_sim{{"--device", m_pair.PathB()}};
    std::string m_folder;
};

// ---- The examples, as a line runs them ----

struct Example {
    const char* name;
    // One JSON record and one XML testcase per step, for each unit.
    std::size_t steps;
};

class ExamplePlan : public Run, public testing::WithParamInterface<Example> {};

TEST_P(ExamplePlan, PassesUnitAfterUnitAgainstTheSimulator)
{
    const std::string plan = std::string(KESTREL_EXAMPLE_PLANS) + "/" + GetParam().name + ".toml";
    // The simulator keeps its settings: a bench check wants a fresh module for each unit.
    const bool fresh = std::string(GetParam().name) == "bench-check";
    // A two-unit run of the bench check would meet a module already changed by the first unit, so
    // it runs one unit.
    const int units = fresh ? 1 : 2;
    // Piped input is no terminal, so any ask step in an example takes its answer from --answer.
    const RunResult r = RunStation(Args(plan, {"--answer", "yes"}), fresh ? "SN-1\n" : "SN-1\nSN-2\n");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("summary: " + std::to_string(units) + " unit(s): " + std::to_string(units)
                         + " passed, 0 failed, 0 aborted"),
              std::string::npos)
        << r.out;

    const nlohmann::json back = ReadBack(GetParam().name);
    // One header row plus one row per unit.
    ASSERT_EQ(back["csv"].size(), static_cast<std::size_t>(units) + 1);
    for (int u = 1; u <= units; ++u) {
        EXPECT_EQ(back["csv"][u][3], "SN-" + std::to_string(u));
        EXPECT_EQ(back["csv"][u][4], "PASS");
    }
    const auto records = stationtest::ReadJsonLines(Reports(GetParam().name).jsonl);
    // For example, commissioning has 7 steps and runs 2 units, so it must leave 14 records, all
    // passing.
    ASSERT_EQ(records.size(), GetParam().steps * units);
    for (const nlohmann::json& record : records)
        EXPECT_EQ(record["result"], "pass") << record.dump();
    ASSERT_EQ(back["xml"].size(), static_cast<std::size_t>(units));
    EXPECT_EQ(back["xml"][0]["cases"].size(), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplePlan,
                         testing::Values(Example{"bench-check", 7}, Example{"commissioning", 7},
                                         Example{"silent-address", 5}),
                         [](const testing::TestParamInfo<Example>& info) {
                             std::string name = info.param.name;
                             // Test names from parameters may hold only letters, digits and
                             // underscores, so the hyphens are removed.
                             std::erase(name, '-');
                             return name;
                         });

// ---- Steps failing, fatal and not ----

TEST_F(Run, AFailedStepFailsTheUnitAndAFatalOneStopsIt)
{
    // Only the first two steps are marked not fatal. The simulator answers the raw function-04
    // frame with exception 01, and the silent-address step, fatal by default, fails when a reply
    // comes and stops the unit before its last step.
    const std::string plan = Plan("failing", R"(
[[step]]
name = "volume is 7"
kind = "read"
register = "volume"
expect = 7
fatal = false
[[step]]
name = "illegal function"
kind = "send"
hex = "01 04 00 02 00 01"
crc = true
fatal = false
[[step]]
name = "address 1 is silent"
kind = "expect-no-reply"
[[step]]
name = "never run"
kind = "stop"
)");
    // Exit 1: the unit failed.
    const RunResult r = RunStation(Args(plan), "SN-9\n");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("F A I L"), std::string::npos) << r.out;
    // The summary names the first failed step, even though later steps also failed.
    EXPECT_NE(r.out.find("failed step: volume is 7: volume = 20, expected 7"), std::string::npos) << r.out;

    const auto records = stationtest::ReadJsonLines(Reports("failing").jsonl);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["result"], "fail");
    EXPECT_EQ(records[0]["reason"], "volume = 20, expected 7");
    EXPECT_EQ(records[0]["expect"], "volume = 7");
    EXPECT_EQ(records[1]["status"], "exception");
    EXPECT_EQ(records[1]["exception"]["code"], 1);
    EXPECT_EQ(records[1]["reason"], "exception 01 (illegal function)");
    EXPECT_EQ(records[2]["reason"], "a reply came (ok)");
    EXPECT_EQ(records[3]["result"], "skipped");
    // The reason for skipping names the fatal step that stopped the unit.
    EXPECT_EQ(records[3]["reason"], "not run: step \"address 1 is silent\" failed");
    // A skipped step sent nothing, so its request is empty.
    EXPECT_EQ(records[3]["request"], "");

    const nlohmann::json back = ReadBack("failing");
    EXPECT_EQ(back["csv"][1][4], "FAIL");
    EXPECT_EQ(back["csv"][1][5], "volume is 7");
    // Three failures, counting the non-fatal ones, and one skipped step.
    EXPECT_EQ(back["xml"][0]["attrs"]["failures"], "3");
    EXPECT_EQ(back["xml"][0]["attrs"]["skipped"], "1");
    EXPECT_EQ(back["xml"][0]["cases"][1]["failure"], "exception 01 (illegal function)");
}

TEST_F(Run, WaitUntilPollsToItsValueOrGivesUpAtItsTimeOut)
{
    // Step 2 waits for status 1 after segment 3 is played. Step 3 waits 300 ms for status 0, which
    // never comes, and fails without being fatal. The raw step 4 writes register 0x0A, after which
    // step 5 sees status 0.
    const std::string plan = Plan("waits", R"(
[[step]]
kind = "play"
segment = 3
[[step]]
kind = "wait-until"
register = "status"
expect = 1
timeout = 1000
[[step]]
name = "never stops by itself"
kind = "wait-until"
register = "status"
expect = 0
timeout = 300
interval = 50
fatal = false
[[step]]
name = "stop, raw"
kind = "send"
hex = "01 06 00 0A 00 01"
crc = true
[[step]]
kind = "wait-until"
register = "status"
expect = 0
timeout = 1000
)");
    const RunResult r = RunStation(Args(plan), "SN-1\n");
    // Exit 1 comes only from step 3's failure; every other step passes.
    EXPECT_EQ(r.exit, 1) << r.out;
    const auto records = stationtest::ReadJsonLines(Reports("waits").jsonl);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1]["result"], "pass");
    // The raw frame gains its CRC because the step sets crc = true.
    EXPECT_EQ(records[3]["request"], "01 06 00 0A 00 01 68 08");
    EXPECT_EQ(records[3]["result"], "pass");
    EXPECT_EQ(records[4]["result"], "pass");
    EXPECT_EQ(records[2]["result"], "fail");
    // Only the start of the reason is fixed; what follows the parenthesis varies.
    EXPECT_EQ(records[2]["reason"].get<std::string>().rfind("status = 1, expected 0 after 300 ms (", 0), 0u)
        << records[2].dump();
    // The step lasts at least its 300 ms time-out, and the upper bound catches a wait that overran
    // it.
    EXPECT_GE(records[2]["step_ms"].get<double>(), 300.0);
    EXPECT_LT(records[2]["step_ms"].get<double>(), 800.0);
}

struct Answer {
    const char* name;
    std::vector<std::string> options;
    int exit;
    const char* reason;  // of the ask step; null when it passed
};

class AskStep : public Run, public testing::WithParamInterface<Answer> {};

TEST_P(AskStep, TakesItsAnswerFromTheCommandLineWhenInputIsNoTerminal)
{
    const std::string plan = Plan("ask", "[[step]]\nkind = \"ask\"\nquestion = \"听到提示音了吗？\"\n");
    // Input is piped, so without --answer the ask step has no way to get an answer.
    const RunResult r = RunStation(Args(plan, GetParam().options), "SN-1\n");
    EXPECT_EQ(r.exit, GetParam().exit) << r.out << r.err;
    const auto records = stationtest::ReadJsonLines(Reports("ask").jsonl);
    ASSERT_EQ(records.size(), 1u);
    if (GetParam().reason)
        EXPECT_EQ(records[0]["reason"], GetParam().reason);
    else
        EXPECT_EQ(records[0]["result"], "pass");
}

INSTANTIATE_TEST_SUITE_P(
    Run, AskStep,
    testing::Values(Answer{"Yes", {"--answer", "yes"}, 0, nullptr},
                    Answer{"No", {"--answer", "no"}, 1, "answered no (--answer no)"},
                    Answer{"None", {}, 1, "no answer: the input is not a terminal (give --answer yes|no)"}),
    [](const testing::TestParamInfo<Answer>& info) { return info.param.name; });

TEST_F(Run, AtATerminalTheOperatorAnswersAndGoesOn)
{
    const std::string plan = Plan("operator", R"(
[[step]]
kind = "note"
text = "fit the module"
pause = true
[[step]]
kind = "ask"
question = "听到提示音了吗？"
)");
    // On a terminal the pause and ask prompts are interactive. --serial-prompt sets the prompt the
    // test waits for before each serial number.
    stationtest::StationTerminal terminal(Args(plan, {"--serial-prompt", "scan> "}));
    ASSERT_TRUE(terminal.WaitForOutput("scan> "));
    terminal.Type("SN-1\n");
    // The note step with pause = true holds the unit until Enter is pressed.
    ASSERT_TRUE(terminal.WaitForOutput("press Enter"));
    terminal.Type("\n");
    ASSERT_TRUE(terminal.WaitForOutput("听到提示音了吗？ [y/n]"));
    // An answer that is neither y nor n is not taken; the question is asked again.
    terminal.Type("maybe\n");  // neither: asked again
    ASSERT_TRUE(terminal.WaitForOutput("听到提示音了吗？ [y/n]"));
    terminal.Type("y\n");
    ASSERT_TRUE(terminal.WaitForOutput("P A S S"));
    ASSERT_TRUE(terminal.WaitForOutput("scan> "));
    terminal.Type("SN-2\n");
    ASSERT_TRUE(terminal.WaitForOutput("press Enter"));
    terminal.Type("\n");
    ASSERT_TRUE(terminal.WaitForOutput("[y/n]"));
    terminal.Type("n\n");
    ASSERT_TRUE(terminal.WaitForOutput("F A I L"));
    ASSERT_TRUE(terminal.WaitForOutput("scan> "));
    // q at the serial prompt ends the run. The exit is 1 because the second unit failed.
    terminal.Type("q\n");
    const RunResult r = terminal.Wait();
    EXPECT_EQ(r.exit, 1) << r.out;
    const nlohmann::json back = ReadBack("operator");
    ASSERT_EQ(back["csv"].size(), 3u);
    EXPECT_EQ(back["csv"][1][4], "PASS");
    EXPECT_EQ(back["csv"][2][4], "FAIL");
    // The second unit's ask step fails with its own reason for an operator's no.
    EXPECT_EQ(back["xml"][1]["cases"][1]["failure"], "the operator answered no");
}

// ---- Where a run ends ----

struct Ending {
    const char* name;
    std::vector<std::string> options;
    const char* input;
    std::size_t units;
};

class RunEnd : public Run, public testing::WithParamInterface<Ending> {};

TEST_P(RunEnd, ComesAfterTheUnitsAnEmptyLineQOrTheEndOfInput)
{
    // A single stop step sends exactly one frame per unit, so FramesReceived counts the units that
    // ran.
    const std::string plan = Plan("ends", "[[step]]\nkind = \"stop\"\n");
    const RunResult r = RunStation(Args(plan, GetParam().options), GetParam().input);
    // Every way of ending leaves exit 0, because no unit failed.
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    const nlohmann::json back = ReadBack("ends");
    EXPECT_EQ(back["csv"].size(), GetParam().units + 1) << r.out;
    EXPECT_EQ(FramesReceived(), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(Run, RunEnd,
                         testing::Values(Ending{"Units", {"--units", "2"}, "A\nB\nC\n", 2},
                                         Ending{"EmptyLine", {}, "A\n\nB\n", 1},
                                         Ending{"Q", {}, "A\r\nB\nq\nC\n", 2},
                                         Ending{"EndOfInput", {}, "A\nB\nC", 3}),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

// ---- Refused before anything is sent ----

struct Refusal {
    const char* name;
    const char* plan;                // the plan's text after its name
    std::vector<std::string> extra;  // more options
    bool reportsAFile;               // --report names a file, not a folder
    const char* port;                // instead of the pair's end
    // The expected exit status.
    int exit;
    const char* message;  // the start of standard error, after "kestrel-cli: "
};

class Refused : public Run, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithItsMessageAndNothingSent)
{
    const std::string plan = Plan("refused", GetParam().plan);
    std::vector<std::string> args = Args(plan, GetParam().extra);
    if (GetParam().reportsAFile) {
        std::ofstream(m_folder + "/file") << "x";
        // Index 5 is the --report value; it now names a plain file.
        args[5] = m_folder + "/file";
    }
    if (GetParam().port)
        args[3] = GetParam().port;
    const RunResult r = RunStation(args, "SN-1\n");
    EXPECT_EQ(r.exit, GetParam().exit) << r.out << r.err;
    const std::string message = std::string("kestrel-cli: ") + GetParam().message;
    // Only the start of the message is fixed. For plan errors it is "/", the start of the plan's
    // absolute path.
    EXPECT_EQ(r.err.substr(0, message.size()), message) << r.err;
    // The refusal is one line on standard error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(FramesReceived(), 0u);
}

// Refusals of the plan, the options or the report folder exit with 2; a port that cannot be opened
// exits with 3.
INSTANTIATE_TEST_SUITE_P(
    Run, Refused,
    testing::Values(
        Refusal{"UnknownKind", "[[step]]\nkind = \"blink\"\n", {}, false, nullptr, 2, "/"},
        Refusal{"ValueOutOfRange", "[[step]]\nkind = \"volume\"\nvalue = -1\n", {}, false, nullptr, 2, "/"},
        Refusal{"ReportsInAFile",
                "[[step]]\nkind = \"stop\"\n",
                {},
                true,
                nullptr,
                2,
                "cannot write the reports: /"},
        Refusal{
            "NoPort", "[[step]]\nkind = \"stop\"\n", {}, false, "/nonexistent/tty", 3, "/nonexistent/tty"},
        Refusal{"ReadFromBroadcast",
                "[[step]]\nkind = \"stop\"\n[[step]]\nkind = \"status\"\n",
                {"-a", "0"},
                false,
                nullptr,
                2,
                "step 2 (status) reads from address 0, a broadcast, which gets no reply"},
        Refusal{"BadAnswer",
                "[[step]]\nkind = \"stop\"\n",
                {"--answer", "maybe"},
                false,
                nullptr,
                2,
                "--answer"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(Run, AReportFolderThatCannotBeWrittenIsRefusedBeforeTheFirstUnit)
{
    const std::string plan = Plan("locked", "[[step]]\nkind = \"stop\"\n");
    const std::string readOnly = m_folder + "/read-only";
    fs::create_directories(readOnly);
    chmod(readOnly.c_str(), 0555);
    // Only a normal user meets a folder's permissions.
    const std::string failure =
        testsupport::AsNormalUser({m_folder, readOnly, m_pair.PathA()}, [&]() -> std::string {
            std::vector<std::string> args = Args(plan);
            // Index 5 is the report folder, now the read-only one.
            args[5] = readOnly;
            const RunResult r = RunStation(args, "SN-1\n");
            const std::string expected =
                "kestrel-cli: cannot write the reports: " + stationtest::TodaysReports(readOnly, "locked").csv
                + ": Permission denied\n";
            if (r.exit != 2)
                return "exit " + std::to_string(r.exit) + ": " + r.out + r.err;
            // Standard error must be exactly this one line: the program names today's CSV path and
            // the system's error.
            return r.err == expected ? "" : "message: " + r.err;
        });
    EXPECT_EQ(failure, "");
    // Counted after the lambda, from the simulator's log: nothing reached the port.
    EXPECT_EQ(FramesReceived(), 0u);
}

TEST_F(Run, BrokenPlanMessageNamesFileLineAndColumn)
{
    const std::string plan =
        Plan("broken", "[[step]]\nkind = \"write\"\nregister = \"volumee\"\nvalue = 3\n");
    const RunResult r = RunStation(Args(plan), "SN-1\n");
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(
        r.err.substr(0, ("kestrel-cli: " + plan + ":4:12: step 1: write: unknown register name").size()),
        "kestrel-cli: " + plan + ":4:12: step 1: write: unknown register name");
    // The refusal comes before the reports are opened, so no CSV appears.
    EXPECT_FALSE(fs::exists(Reports("broken").csv));
}

TEST_F(Run, DryRunShowsEveryRequestAndOpensNothing)
{
    // The plan names a port that does not exist and address 5; a dry run must never try to open
    // it.
    const std::string plan = Plan("dry", R"(
[link]
port = "/nonexistent/tty"
addr = 5
[[step]]
kind = "volume"
value = 300
[[step]]
kind = "wait"
ms = 100
[[step]]
kind = "read"
register = "status"
)");
    // With neither -p nor --report, a dry run only prints what each step would send.
    const RunResult r = RunStation({"run", plan, "--dry-run"}, "");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("volume 300"), std::string::npos);
    // Value 300 is 0x012C, sent to address 5 as a function-06 write of register 2, with its CRC.
    EXPECT_NE(r.out.find("05 06 00 02 01 2C 29 C3"), std::string::npos) << r.out;
    // A wait step has no frame to show.
    EXPECT_NE(r.out.find("(sends nothing)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("05 03 00 04 00 01 C4 4F"), std::string::npos) << r.out;
    // No report appears in the current folder either.
    EXPECT_FALSE(fs::exists(stationtest::TodaysReports(".", "dry").csv));
}

// ---- Faults and Ctrl+C ----

const char* const kSlowPlan = R"(
[[step]]
kind = "read"
register = "volume"
[[step]]
kind = "wait"
ms = 1500
[[step]]
name = "after the wait"
kind = "read"
register = "volume"
[[step]]
kind = "stop"
)";

TEST_F(Run, ASimulatorStoppedMidUnitFailsThatStepAndTheNextUnitIsAsked)
{
    const std::string plan = Plan("fault", kSlowPlan);
    // The plan's 1500 ms wait in step 2 gives the test time to act while the unit is mid-step.
    StationProcess run(Args(plan));
    run.Type("SN-1\n");
    ASSERT_TRUE(run.WaitForOutput("[2/4] wait")) << run.Out();
    // Stopped during the wait, so step 3's read gets no reply.
    m_sim.Stop();
    ASSERT_TRUE(run.WaitForOutput("F A I L")) << run.Out();
    // After a failed unit the run asks for the next serial; ending input ends the run after SN-2.
    run.Type("SN-2\n");
    run.EndInput();
    const RunResult r = run.Wait();
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("failed step: after the wait: no-reply"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("summary: 2 unit(s): 0 passed, 2 failed, 0 aborted"), std::string::npos) << r.out;

    const nlohmann::json back = ReadBack("fault");
    ASSERT_EQ(back["csv"].size(), 3u);
    EXPECT_EQ(back["csv"][1][5], "after the wait");
    EXPECT_EQ(back["csv"][2][3], "SN-2");
    // With the simulator gone, SN-2 fails at its first step. That step has no name, so the report
    // shows its generated one.
    EXPECT_EQ(back["csv"][2][5], "read volume x 1");
    const auto records = stationtest::ReadJsonLines(Reports("fault").jsonl);
    // Four records per unit, two units, with unrun steps recorded as well.
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[0]["status"], "ok");
    // Record 2 is SN-1's third step, which got no reply, so its reply field is empty.
    EXPECT_EQ(records[2]["status"], "no-reply");
    EXPECT_EQ(records[2]["reply"], "");
    EXPECT_EQ(back["xml"].size(), 2u);
}

TEST_F(Run, CtrlCWithinAUnitAbortsItAndStillWritesItsReports)
{
    const std::string plan = Plan("abort", kSlowPlan);
    StationProcess run(Args(plan));
    run.Type("SN-1\n");
    ASSERT_TRUE(run.WaitForOutput("[2/4] wait")) << run.Out();
    // Interrupted during the wait, the unit is aborted, but its row, records and testsuite are
    // still written.
    run.Interrupt();
    const RunResult r = run.Wait(5000ms);
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("A B O R T E D"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("summary: 1 unit(s): 0 passed, 0 failed, 1 aborted"), std::string::npos) << r.out;

    const nlohmann::json back = ReadBack("abort");
    ASSERT_EQ(back["csv"].size(), 2u);
    EXPECT_EQ(back["csv"][1][4], "ABORTED");
    // The failed-step column names the step that was running when Ctrl+C came.
    EXPECT_EQ(back["csv"][1][5], "wait 1500 ms");
    EXPECT_EQ(back["xml"][0]["cases"][1]["error"], "aborted (Ctrl+C)");
    // Steps after the interrupted one are recorded as skipped, with this reason.
    EXPECT_EQ(back["xml"][0]["cases"][2]["skipped"], "not run: the unit was aborted");
}

TEST_F(Run, CtrlCBetweenUnitsEndsTheRunCleanly)
{
    const std::string plan = Plan("between", "[[step]]\nkind = \"stop\"\n");
    StationProcess run(Args(plan));
    run.Type("SN-1\n");
    ASSERT_TRUE(run.WaitForOutput("P A S S")) << run.Out();
    // No unit was running, so the run ends with exit 0 and the one passed unit.
    run.Interrupt();  // while it waits for the next serial number
    const RunResult r = run.Wait(5000ms);
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("summary: 1 unit(s): 1 passed, 0 failed, 0 aborted"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBack("between")["csv"].size(), 2u);
}

TEST_F(Run, OverTcpALostConnectionFailsTheStepAndEndsTheRunWithThree)
{
    // A second simulator, answering Modbus TCP on a port of the system's choosing.
    testsupport::SimProcess tcpSim({"--modbus-tcp-listen", "0"});
    // Listening on port 0 lets the system pick a port, which Port() reads back; an empty result
    // means the simulator did not start.
    const std::string port = tcpSim.Port();
    ASSERT_FALSE(port.empty()) << tcpSim.Log();
    const std::string plan = Plan("tcp", "[link]\nmodbus-tcp = \"127.0.0.1:" + port + "\"\n" + kSlowPlan);
    // No -p: the link is the modbus-tcp address in the plan's [link] table.
    StationProcess run({"run", plan, "--report", m_folder});
    run.Type("SN-1\n");
    ASSERT_TRUE(run.WaitForOutput("[2/4] wait")) << run.Out();
    // The connection drops during the wait. Step 3 fails, the link cannot be opened again, and the
    // run ends with exit 3 before SN-2, leaving one CSV row.
    tcpSim.Stop();
    run.Type("SN-2\n");
    run.EndInput();
    const RunResult r = run.Wait();
    EXPECT_EQ(r.exit, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("failed step: after the wait: the port or connection failed"), std::string::npos)
        << r.out;
    EXPECT_EQ(
        r.err.rfind("kestrel-cli: the link was lost and cannot be opened again: modbus-tcp://127.0.0.1:", 0),
        0u)
        << r.err;
    const nlohmann::json back = ReadBack("tcp");
    ASSERT_EQ(back["csv"].size(), 2u);
    EXPECT_EQ(back["csv"][1][4], "FAIL");
    const auto records = stationtest::ReadJsonLines(Reports("tcp").jsonl);
    // Only SN-1's four steps were recorded.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["link"], "modbus-tcp://127.0.0.1:" + port);
    EXPECT_EQ(records[0]["status"], "ok");
}

// ---- A libmodbus peer instead of the simulator ----

TEST(RunOnLibmodbus, WritesAndReadsBackAgainstARealModbusServer)
{
    testsupport::PtyPair pair;
    testsupport::ModbusPeerOptions options;
    options.slave = 7;
    // Sixteen registers, all zero, served at slave address 7.
    options.registers = std::vector<std::uint16_t>(16, 0);
    testsupport::ModbusPeer peer(pair.PathB(), options);
    const std::string folder =
        (fs::temp_directory_path() / ("kestrel-station-mb-" + std::to_string(getpid()))).string();
    fs::create_directories(folder);
    const std::string plan = folder + "/peer.toml";
    // Three values are written from register 1 and read back, one of them against a range. Then
    // address 8, which the peer does not serve, must stay silent.
    std::ofstream(plan)
        << "name = \"peer\"\n[link]\naddr = 7\n"
        << "[[step]]\nkind = \"write-multiple\"\nregister = 1\nvalues = [4, 300, 5]\n"
        << "[[step]]\nkind = \"read\"\nregister = 1\ncount = 3\nexpect = [4, {min = 299, max = 301}, 5]\n"
        << "[[step]]\nkind = \"expect-no-reply\"\naddr = 8\n";
    const RunResult r = RunStation({"run", plan, "-p", pair.PathA(), "--report", folder}, "X\n");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    // 300 is the second value written from register 1, so it lands in register 2.
    EXPECT_EQ(peer.Register(2), 300);
    const auto records = stationtest::ReadJsonLines(stationtest::TodaysReports(folder, "peer").jsonl);
    ASSERT_EQ(records.size(), 3u);
    // Record 1 is the read step; the second register in its list holds 300.
    EXPECT_EQ(records[1]["registers"][1]["value"], 300);
    fs::remove_all(folder);
}

}  // namespace
