// The station's reports read back with real parsers: Python's csv and
// xml.etree (through read_reports.py) and nlohmann-json for the records.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace stationtest {

// {"csv": rows, "csv_crlf": bool, "xml": suites}; see read_reports.py.
nlohmann::json ReadReports(const std::string& csvPath, const std::string& xmlPath);

// Every line of a JSON-lines file, parsed.
std::vector<nlohmann::json> ReadJsonLines(const std::string& path);

// The three files a run writes in `folder` for `plan` today.
struct ReportPaths {
    std::string csv, jsonl, xml;
};
ReportPaths TodaysReports(const std::string& folder, const std::string& plan);

}  // namespace stationtest
