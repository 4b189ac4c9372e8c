// kestrel-cli.exe run under Wine, as a line's script runs it: a plan, serial
// numbers from a file as standard input, a COM port that is a socat pair with
// the native libmodbus peer behind it. The reports are those of Linux, but
// for the CSV's Windows line ends.
#include "tests/support/FileText.h"
#include "tests/support/WinRun.h"
#include "tests/support/WinePeer.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

std::string TempFolder()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "kestrel-station-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// The program with `args`, its standard input `input`, its output and errors as one text.
testsupport::WinRunResult RunStation(const std::string& folder, const std::string& args,
                                     const std::string& input)
{
    return testsupport::RunProgram(
        testsupport::WinePath(KESTREL_CLI_EXE), args,
        {.input = input, .errorsWithOutput = true, .timeoutMs = 30000, .folder = folder});
}

// The one file in `folder` whose name ends in `suffix`.
std::string Report(const std::string& folder, const std::string& suffix)
{
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA((folder + "\\ten-*" + suffix).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    FindClose(h);
    return testsupport::FileText(folder + "\\" + found.cFileName);
}

TEST(StationOnComPort, RunsUnitsAndWritesTheCsvWithWindowsLineEnds)
{
    const std::string why = testsupport::WinePeer::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    testsupport::WinePeer peer("registers=0000,0000,0014");
    const std::string folder = TempFolder();
    std::ofstream(folder + "\\ten.toml", std::ios::binary)
        << "name = \"ten\"\n[link]\nport = \"" << peer.PortName() << "\"\n"
        << "[[step]]\nkind = \"volume\"\nvalue = 7\n"
        << "[[step]]\nkind = \"read\"\nregister = \"volume\"\nexpect = 7\n"
        << "[[step]]\nname = \"silent at 2\"\nkind = \"expect-no-reply\"\naddr = 2\n"
        // libmodbus's server drops what comes within its response time-out after a frame for another address.
        << "[[step]]\nkind = \"wait\"\nms = 600\n"
        << "[[step]]\nkind = \"ask\"\nquestion = \"ok?\"\n";

    const testsupport::WinRunResult r =
        RunStation(folder, "run \"" + folder + "\\ten.toml\" --answer yes --report \"" + folder + "\"",
                   "SN-1\r\nSN-2\r\n");
    EXPECT_EQ(r.exit, 0u) << r.out;
    EXPECT_NE(r.out.find("summary: 2 unit(s): 2 passed, 0 failed, 0 aborted"), std::string::npos) << r.out;
    EXPECT_EQ(peer.Register(2), 7);

    const std::string csv = Report(folder, ".csv");
    EXPECT_EQ(csv.substr(0, csv.find("\r\n") + 2), "time,station,plan,serial,result,failed_step,seconds\r\n");
    EXPECT_NE(csv.find(",ten,SN-1,PASS,,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",ten,SN-2,PASS,,"), std::string::npos) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 3);

    // The JSON lines and the XML: line feeds alone, as on Linux.
    const std::string json = Report(folder, ".jsonl");
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 10);
    EXPECT_EQ(json.find('\r'), std::string::npos);
    EXPECT_NE(json.find(R"("request":"01 03 00 02 00 01 25 CA","reply":"01 03 02 00 07 F9 86")"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("unit":"SN-2","step":3,"name":"silent at 2")"), std::string::npos) << json;
    const std::string xml = Report(folder, ".xml");
    EXPECT_EQ(xml.find('\r'), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 14), "</testsuites>\n");
    EXPECT_NE(xml.find("<testsuite name=\"SN-2\" tests=\"5\" failures=\"0\""), std::string::npos) << xml;
}

TEST(Station, BrokenPlanIsRefusedWithItsPlace)
{
    const std::string folder = TempFolder();
    std::ofstream(folder + "\\ten.toml", std::ios::binary) << "[[step]]\nkind = \"blink\"\n";
    const testsupport::WinRunResult r =
        RunStation(folder, "run \"" + folder + "\\ten.toml\" -p COM250", "SN-1\r\n");
    EXPECT_EQ(r.exit, 2u);
    EXPECT_NE(r.out.find("ten.toml:2:8: step 1: unknown step kind \"blink\""), std::string::npos) << r.out;
}

}  // namespace
