/*
 * Runs the reports script with python3 on a CSV and an XML report and parses its printed JSON,
 * reads a JSON-lines file one record per line, and builds today's three report paths for a plan.
 * Failures surface as exceptions from popen, the script's exit status or the JSON parser.
 */
#include "tests/station/ReportsTest.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace stationtest {

nlohmann::json ReadReports(const std::string& csvPath, const std::string& xmlPath)
{
    // The paths are wrapped in single quotes for the shell, and 2>&1 sends the script's stderr
    // into the same pipe, so a failure's message ends up in the exception below.
    const std::string command = "python3 '" KESTREL_READ_REPORTS "' '" + csvPath + "' '" + xmlPath + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run python3");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    // A nonzero pclose status means the script failed or did not run; its whole output is kept in
    // the message instead of being parsed.
    if (pclose(pipe) != 0)
        throw std::runtime_error("read_reports.py failed: " + out);
    return nlohmann::json::parse(out);
}

// Each line must be one whole JSON value; a line that does not parse, including an empty one,
// makes nlohmann::json::parse throw.
std::vector<nlohmann::json> ReadJsonLines(const std::string& path)
{
    std::vector<nlohmann::json> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

// The date is today's local date as YYYY-MM-DD, so the three paths are "<folder>/<plan>-<date>"
// with .csv, .jsonl and .xml.
ReportPaths TodaysReports(const std::string& folder, const std::string& plan)
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    const std::string base = folder + "/" + plan + "-" + date;
    return {base + ".csv", base + ".jsonl", base + ".xml"};
}

}  // namespace stationtest
