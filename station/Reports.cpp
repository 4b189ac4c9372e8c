/*
 * Appends each finished unit's results to three files per plan and local day: one CSV row, one
 * JSON line per step and one JUnit test suite. Open stores the plan, station and link names,
 * checks the folder and opens the day's files through OpenDay, and it must succeed before Write is
 * called. Write first switches to a new day's files when the local date has moved on, then appends
 * to each file and flushes it, syncing it to the disk when m_sync is set. The XML file is kept
 * whole by writing each suite over the closing tag and then writing the tag again. Close releases
 * the handles, and the destructor calls it.
 */
#include "station/Reports.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace station {

namespace {

// The JUnit file stays one well-formed document: each unit's suite goes in
// before this closing tag, which is written again after it.
constexpr char kXmlTail[] = "</testsuites>\n";
// Written together with kXmlTail only into an empty file, so a new file is already a complete,
// empty document.
constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
constexpr char kCsvHeader[] = "time,station,plan,serial,result,failed_step,seconds";

// The reentrant variants fill a local copy instead of the shared static buffer used by
// std::localtime.
std::tm LocalTime(std::time_t t)
{
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

// A plan's name as part of a file name: characters no file system takes become _.
std::string FileStem(const std::string& name)
{
    std::string stem;
    // For example, "A/B:1" becomes "A_B_1"; an empty name becomes "plan".
    for (unsigned char c : name)
        stem += (c < 0x20 || std::strchr("/\\:*?\"<>|", c)) ? '_' : static_cast<char>(c);
    return stem.empty() ? "plan" : stem;
}

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change errno.
std::string Reason(const std::string& path) { return path + ": " + std::strerror(errno); }

// Flushed to the disk, not only to the system, so that a power cut keeps the unit.
bool Sync(std::FILE* f, bool toDisk = true)
{
    if (std::fflush(f) != 0)
        return false;
    // With toDisk false the data only reaches the system, which keeps it through a crash of this
    // program but not through a power cut.
    if (!toDisk)
        return true;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

std::string CsvField(const std::string& text)
{
    // Fields without a comma, quote or line break stay bare. Others are quoted with inner quotes
    // doubled, so a"b,c is written as "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Xml(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        // Other control characters, CR among them, are replaced by '?'.
        default: out += (c < 0x20) ? '?' : static_cast<char>(c);  // not allowed in XML 1.0
        }
    }
    return out;
}

std::string Seconds(double s)
{
    char text[32];
    // Three decimals: 1.23456 is written as "1.235".
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// Lower-case names for the JSON records; VerdictName gives the upper-case ones used in the CSV and
// the XML.
const char* ResultName(Verdict v)
{
    switch (v) {
    case Verdict::Pass: return "pass";
    case Verdict::Fail: return "fail";
    case Verdict::Aborted: return "aborted";
    case Verdict::Skipped: return "skipped";
    }
    return "";
}

nlohmann::ordered_json StepRecord(const UnitResult& unit, const StepResult& s, const std::string& plan,
                                  const std::string& link)
{
    nlohmann::ordered_json j;
    // When a step recorded no end time, the unit's start time stands in for it.
    j["time"] = s.time.empty() ? unit.started : s.time;
    j["link"] = link;
    j["addr"] = s.addr;
    j["command"] = s.command;
    // Without a transaction, request and reply are empty, attempt is 0, status and exception are
    // null, and ms falls back to the step's own duration.
    const master::Transaction* x = s.exchange ? &*s.exchange : nullptr;
    j["request"] = x ? cli::Hex(x->request) : "";
    j["reply"] = x ? cli::Hex(x->reply) : "";
    j["ms"] = cli::TenthsOfMs(x ? x->ms : s.ms);
    j["attempt"] = x ? x->attempt : 0;
    j["status"] = x ? nlohmann::ordered_json(OutcomeName(x->outcome)) : nlohmann::ordered_json(nullptr);
    j["exception"] = x ? cli::ExceptionJson(*x) : nlohmann::ordered_json(nullptr);
    j["registers"] = cli::RegistersJson(s.registers);
    j["plan"] = plan;
    j["unit"] = unit.serial;
    j["step"] = s.index;
    j["name"] = s.name;
    j["kind"] = s.kind;
    j["expect"] =
        s.expectation.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.expectation);
    j["result"] = ResultName(s.verdict);
    j["reason"] = s.reason.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.reason);
    j["step_ms"] = cli::TenthsOfMs(s.ms);
    return j;
}

std::string TestSuite(const UnitResult& unit, const std::string& plan, const std::string& station)
{
    // Fail counts as a JUnit failure and Aborted as an error. The tests attribute counts every
    // step, passed ones included.
    int failures = 0, errors = 0, skipped = 0;
    for (const StepResult& s : unit.steps) {
        failures += s.verdict == Verdict::Fail;
        errors += s.verdict == Verdict::Aborted;
        skipped += s.verdict == Verdict::Skipped;
    }
    std::string x = "  <testsuite name=\"" + Xml(unit.serial) + "\" tests=\""
                    + std::to_string(unit.steps.size()) + "\" failures=\"" + std::to_string(failures)
                    + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped)
                    + "\" time=\"" + Seconds(unit.seconds) + "\" timestamp=\"" + Xml(unit.started)
                    + "\" hostname=\"" + Xml(station) + "\">\n";
    x += "    <properties>\n      <property name=\"plan\" value=\"" + Xml(plan)
         + "\"/>\n      <property name=\"result\" value=\"" + VerdictName(unit.verdict)
         + "\"/>\n    </properties>\n";
    for (const StepResult& s : unit.steps) {
        x += "    <testcase name=\"" + Xml(s.name) + "\" classname=\"" + Xml(plan) + "\" time=\""
             + Seconds(s.ms / 1000) + "\"";
        std::string body;
        if (s.exchange)
            body = "request " + cli::Hex(s.exchange->request) + "\nreply " + cli::Hex(s.exchange->reply)
                   + "\nstatus " + OutcomeName(s.exchange->outcome);
        switch (s.verdict) {
        // A passed case is self-closing, so continue skips the closing testcase tag written below.
        case Verdict::Pass: x += "/>\n"; continue;
        case Verdict::Fail:
            x += ">\n      <failure message=\"" + Xml(s.reason) + "\" type=\"" + Xml(s.kind) + "\">"
                 + Xml(body) + "</failure>\n";
            break;
        case Verdict::Aborted:
            x += ">\n      <error message=\"" + Xml(s.reason) + "\" type=\"aborted\">" + Xml(body)
                 + "</error>\n";
            break;
        // A skipped case carries no request or reply body, only the reason.
        case Verdict::Skipped: x += ">\n      <skipped message=\"" + Xml(s.reason) + "\"/>\n"; break;
        }
        x += "    </testcase>\n";
    }
    return x + "  </testsuite>\n";
}

}  // namespace

const char* VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass: return "PASS";
    case Verdict::Fail: return "FAIL";
    case Verdict::Aborted: return "ABORTED";
    case Verdict::Skipped: return "SKIPPED";
    }
    return "";
}

const char* CsvLineEnd()
{
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

bool Reports::Open(const std::string& folder, const std::string& planName, const std::string& station,
                   const std::string& link, std::string& why)
{
    // Releases any files from an earlier Open before the new names replace the old ones.
    Close();
    m_folder = folder;
    m_plan = planName;
    m_station = station;
    m_link = link;
    std::error_code ec;
    // The folder must already exist; it is never created here.
    if (!std::filesystem::is_directory(folder, ec)) {
        why = folder + ": " + (std::filesystem::exists(folder, ec) ? "not a folder" : "no such folder");
        return false;
    }
    return OpenDay(Today(), why);
}

std::string Reports::Today() const
{
    // Goes through m_now, so a clock set with SetClock decides the date.
    const std::tm day = LocalTime(m_now());
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return date;
}

bool Reports::OpenDay(const std::string& date, std::string& why)
{
    Close();
    m_date.clear();  // set once all three are open: a failed opening is tried again
    const std::string base = (std::filesystem::path(m_folder) / (FileStem(m_plan) + "-" + date)).string();
    m_csvPath = base + ".csv";
    m_jsonPath = base + ".jsonl";
    m_xmlPath = base + ".xml";

    // Binary, so that the line ends are the ones written.
    m_csv = std::fopen(m_csvPath.c_str(), "ab");
    if (!m_csv) {
        why = Reason(m_csvPath);
        return false;
    }
    // The header is written only when the file is empty, and it is synced whatever m_sync says.
    if (std::fseek(m_csv, 0, SEEK_END) == 0 && std::ftell(m_csv) == 0
        && (std::fprintf(m_csv, "%s%s", kCsvHeader, CsvLineEnd()) < 0 || !Sync(m_csv))) {
        why = Reason(m_csvPath);
        return false;
    }
    m_json = std::fopen(m_jsonPath.c_str(), "ab");
    if (!m_json) {
        why = Reason(m_jsonPath);
        return false;
    }
    m_xml = std::fopen(m_xmlPath.c_str(), "ab");  // made when missing, never truncated
    if (m_xml) {
        std::fclose(m_xml);
        // Reopened for update because append mode would force every write to the end, and the
        // closing tag could then never be overwritten.
        m_xml = std::fopen(m_xmlPath.c_str(), "r+b");
    }
    if (!m_xml || std::fseek(m_xml, 0, SEEK_END) != 0) {
        why = Reason(m_xmlPath);
        return false;
    }
    if (std::ftell(m_xml) == 0
        && (std::fputs(kXmlHead, m_xml) < 0 || std::fputs(kXmlTail, m_xml) < 0 || !Sync(m_xml))) {
        why = Reason(m_xmlPath);
        return false;
    }
    // Reached only when all three files are open; any earlier return leaves m_date empty, so the
    // next Write tries OpenDay again.
    m_date = date;
    return true;
}

bool Reports::Write(const UnitResult& unit, std::string& why)
{
    // A run that goes past midnight: the unit belongs to the day it ended.
    if (const std::string today = Today(); today != m_date && !OpenDay(today, why))
        return false;
    // Verdict names and seconds never contain a comma or quote, so only the free-text fields go
    // through CsvField.
    std::string row = CsvField(unit.started) + "," + CsvField(m_station) + "," + CsvField(m_plan) + ","
                      + CsvField(unit.serial) + "," + VerdictName(unit.verdict) + ","
                      + CsvField(unit.failedStep) + "," + Seconds(unit.seconds) + CsvLineEnd();
    if (std::fputs(row.c_str(), m_csv) < 0 || !Sync(m_csv, m_sync)) {
        why = Reason(m_csvPath);
        return false;
    }

    std::string lines;
    // dump(-1) puts each record on a single line, and the replace handler swaps invalid UTF-8 for
    // the replacement character instead of throwing.
    for (const StepResult& s : unit.steps)
        lines +=
            StepRecord(unit, s, m_plan, m_link).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            + "\n";
    if (std::fputs(lines.c_str(), m_json) < 0 || !Sync(m_json, m_sync)) {
        why = Reason(m_jsonPath);
        return false;
    }

    // Over the closing tag when the file ends with it; after whatever is
    // there when an earlier run was cut off in the middle of a suite.
    const long tail = static_cast<long>(sizeof kXmlTail - 1);
    // Zero-filled and one byte longer than the 14-byte tail, so std::string(end) stops after the
    // bytes read.
    char end[sizeof kXmlTail] = {};
    std::fseek(m_xml, 0, SEEK_END);
    const long size = std::ftell(m_xml);
    // Both branches seek before writing, which an update stream needs between a read and a
    // following write.
    if (size >= tail && std::fseek(m_xml, size - tail, SEEK_SET) == 0
        && std::fread(end, 1, static_cast<std::size_t>(tail), m_xml) == static_cast<std::size_t>(tail)
        && std::string(end) == kXmlTail)
        std::fseek(m_xml, size - tail, SEEK_SET);
    else
        std::fseek(m_xml, 0, SEEK_END);
    // The closing tag goes out again with every suite, so the file is a complete document after
    // each unit.
    const std::string suite = TestSuite(unit, m_plan, m_station) + kXmlTail;
    if (std::fputs(suite.c_str(), m_xml) < 0 || !Sync(m_xml, m_sync)) {
        why = Reason(m_xmlPath);
        return false;
    }
    return true;
}

void Reports::Close()
{
    // Each handle is set to null after closing, so a later Close or the destructor does not close
    // it a second time.
    for (std::FILE** f : {&m_csv, &m_json, &m_xml}) {
        if (*f)
            std::fclose(*f);
        *f = nullptr;
    }
}

Reports::~Reports() { Close(); }

}  // namespace station
