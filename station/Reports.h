// What a run leaves for the factory's systems: per plan and day, a CSV with
// one row per unit, a JSON-lines file with one record per step and a JUnit
// XML file with one test suite per unit. Each unit's lines are written and
// flushed to the disk when the unit ends, so a crash or a power cut loses at
// most the unit under test; earlier lines are never rewritten.
#pragma once

#include "cli/Report.h"
#include "master/Master.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace station {

enum class Verdict { Pass, Fail, Aborted, Skipped };
const char* VerdictName(Verdict verdict);  // "PASS", "FAIL", "ABORTED", "SKIPPED"

struct StepResult {
    int index = 0;  // 1 for the plan's first step
    std::string name;
    std::string kind;
    std::string command;      // what the step did, as the command line names it ("write", "play" ...)
    std::string expectation;  // "volume = 20", "no reply", "answer yes"; empty when nothing is expected
    Verdict verdict = Verdict::Skipped;
    std::string reason;  // why it failed: "no-reply", "volume = 3, expected 20" ...
    std::string time;    // when it ended, ISO 8601 UTC
    double ms = 0;       // how long the step took
    int addr = 0;
    std::optional<master::Transaction> exchange;  // the step's (last) transaction
    std::vector<cli::RegisterValue> registers;
};

struct UnitResult {
    std::string serial;
    std::string started;              // ISO 8601 UTC
    Verdict verdict = Verdict::Pass;  // Pass, Fail or Aborted
    std::string failedStep;           // the first failed (or the aborted) step's name
    double seconds = 0;
    std::vector<StepResult> steps;  // every step of the plan, those not run Skipped
};

class Reports {
public:
    // Opens (or creates) the three files "<plan>-<YYYY-MM-DD>.csv/.jsonl/.xml"
    // in `folder`, named after the plan and the local day; a unit written on
    // a later day goes to that day's files. Returns false with `why` (the
    // path and the system's reason) when one cannot be written.
    bool Open(const std::string& folder, const std::string& planName, const std::string& station,
              const std::string& link, std::string& why);
    ~Reports();
    Reports() = default;
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    // A unit's row, step records and test suite, each file flushed to the
    // disk. False with `why` when a write failed (the disk is full) or the
    // new day's files could not be opened.
    bool Write(const UnitResult& unit, std::string& why);

    // Where the day of the files' names comes from: the system's time unless
    // set (before Open).
    void SetClock(std::function<std::time_t()> now) { m_now = std::move(now); }

    // Each unit's lines go to the disk before Write returns (the default), or
    // only to the system, which keeps them through a crash of this program
    // but not through a power cut.
    void SyncToDisk(bool sync) { m_sync = sync; }

    const std::string& CsvPath() const { return m_csvPath; }
    const std::string& JsonPath() const { return m_jsonPath; }
    const std::string& XmlPath() const { return m_xmlPath; }

private:
    bool OpenDay(const std::string& date, std::string& why);
    std::string Today() const;
    void Close();

    std::function<std::time_t()> m_now = [] { return std::time(nullptr); };
    std::string m_folder;
    std::string m_date;  // the day of the open files, YYYY-MM-DD
    std::string m_plan;
    std::string m_station;
    std::string m_link;
    std::string m_csvPath, m_jsonPath, m_xmlPath;
    std::FILE* m_csv = nullptr;
    std::FILE* m_json = nullptr;
    std::FILE* m_xml = nullptr;
    bool m_sync = true;
};

// The report files' line end: CR LF for the CSV on Windows, where its tools
// expect it; LF everywhere else.
const char* CsvLineEnd();

}  // namespace station
