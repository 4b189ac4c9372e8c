/*
 * Runs a test plan against one device after another and writes reports for each. Run reads the
 * plan, resolves the endpoint from the plan's link and the command-line overrides, and rejects
 * reads from the broadcast address. It then either prints a dry run or opens the link and the
 * reports and loops over serial numbers read from standard input. For each serial a UnitRun
 * executes the steps through a Session, which owns the Master and merges overrides with the plan,
 * then prints a banner and writes the reports. Ctrl+C is polled through options.interrupted, and a
 * lost link is reopened between units.
 */
#include "station/Runner.h"

#include "cli/Args.h"
#include "cli/Report.h"
#include "codec/FrameDescribe.h"
#include "codec/RegisterKeys.h"
#include "link/LinkFailure.h"
#include "master/Master.h"
#include "station/Reports.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace station {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kUnknownReplyChars = 256;  // room for any reply to a raw request
// Sleep waits in slices of this length, so Ctrl+C ends a wait within about 20 ms.
constexpr int kSliceMs = 20;                     // waits look at Ctrl+C this often

bool InputIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

bool OutputIsTerminal()
{
#ifdef _WIN32
    return false;  // the Windows console of old takes no colour codes
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

std::string MachineName()
{
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name ? name : "";
#else
    // The buffer is zeroed and one byte short is passed, so the name stays terminated even if
    // gethostname truncates it; on failure the station name is empty.
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
#endif
}

// Ctrl+C must end a wait for input, not only for the device: a read of the
// terminal is not resumed after the handler has run.
void InterruptReads()
{
#ifndef _WIN32
    // Only an installed handler is changed; an ignored or default SIGINT is left alone. Without
    // SA_RESTART a blocked fgetc returns with EINTR, which ReadLine turns into Interrupted.
    struct sigaction action {};
    if (sigaction(SIGINT, nullptr, &action) == 0 && action.sa_handler != SIG_IGN
        && action.sa_handler != SIG_DFL) {
        action.sa_flags &= ~SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
    }
#endif
}

// Line is a line, possibly empty; End is end of input with nothing read; Interrupted is Ctrl+C
// seen while reading.
enum class Input { Line, End, Interrupted };

// Holds references to the options and the plan, which must outlive it, and owns the Master. Each
// link setting is taken from the command line first, then the plan, then a default.
class Session {
public:
    Session(const RunOptions& options, const Plan& plan) : m_options(options), m_plan(plan) {}

    // Reads one character at a time so interrupted() is checked between characters. An EINTR
    // without Ctrl+C is cleared and retried. A last line with no newline still counts as Line; End
    // comes only when nothing was read.
    Input ReadLine(std::string& line)
    {
        line.clear();
        for (;;) {
            if (m_options.interrupted())
                return Input::Interrupted;
            errno = 0;
            const int c = std::fgetc(stdin);
            if (c == EOF) {
                if (m_options.interrupted())
                    return Input::Interrupted;
                if (std::ferror(stdin) && errno == EINTR) {
                    std::clearerr(stdin);
                    continue;
                }
                if (line.empty())
                    return Input::End;
                break;
            }
            if (c == '\n')
                break;
            line += static_cast<char>(c);
        }
        // A scanner or a Windows file may end its line with CR; blanks around it are no part of it.
        const std::size_t first = line.find_first_not_of(" \t\r");
        const std::size_t last = line.find_last_not_of(" \t\r");
        // For example "  AB12\r" becomes "AB12", and a line of only blanks becomes "" because
        // first is npos.
        line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        return Input::Line;
    }

    // Sleeps, cut short by Ctrl+C; false when it was.
    bool Sleep(int ms)
    {
        // With ms = 50 the slices are 20, 20 and 10 ms. The final check reports a Ctrl+C that came
        // during the last slice.
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (m_options.interrupted())
                return false;
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(kSliceMs), until - Clock::now()));
        }
        return !m_options.interrupted();
    }

    // The address is the override, then the plan's, then 1; Retries follows the same order with 0
    // as its default.
    int Addr() const { return m_options.overrides.addr.value_or(m_plan.link.addr.value_or(1)); }
    int Retries() const { return m_options.overrides.retries.value_or(m_plan.link.retries.value_or(0)); }

    // An explicit timeout wins. Otherwise Master's default is scaled to the expected reply length,
    // and kUnknownReplyChars is used when ExpectedReplyLength returns 0.
    int TimeoutFor(const std::vector<std::uint8_t>& request) const
    {
        if (const auto t =
                m_options.overrides.timeoutMs ? m_options.overrides.timeoutMs : m_plan.link.timeoutMs)
            return *t;
        const std::size_t expected = master::ExpectedReplyLength(request);
        return m_master.DefaultTimeoutMs(expected > 0 ? expected : kUnknownReplyChars);
    }

    master::Master& Link() { return m_master; }

    master::Transaction Transact(const std::vector<std::uint8_t>& request, int retries)
    {
        return m_master.Transact(request, TimeoutFor(request), retries);
    }

    const RunOptions& Options() const { return m_options; }

private:
    const RunOptions& m_options;
    const Plan& m_plan;
    master::Master m_master;
};

// Uses the register's key from the read or write table; a register without one prints as two hex
// digits, for example "register 0A".
std::string RegisterName(int reg, bool forWrite)
{
    const std::string_view key = forWrite ? WriteRegisterKey(reg) : ReadRegisterKey(reg);
    if (!key.empty())
        return std::string(key);
    char text[24];
    std::snprintf(text, sizeof text, "register %02X", reg);
    return text;
}

// "volume = 20, eq = 1..3": what a read must find.
std::string ExpectationText(const Step& step)
{
    std::string text;
    for (std::size_t i = 0; i < step.expect.size(); ++i) {
        if (!text.empty())
            text += ", ";
        // expect[i] belongs to register step.reg + i, so the expectations cover consecutive
        // registers.
        text += RegisterName(step.reg + static_cast<int>(i), false) + " = " + BoundText(step.expect[i]);
    }
    return text;
}

// The register values a transaction carried: those written, or those read.
std::vector<cli::RegisterValue> Registers(const Step& step, const master::Transaction& t)
{
    std::vector<cli::RegisterValue> registers;
    const bool write = step.action == Action::Write || step.action == Action::WriteMultiple
                       || (step.action == Action::ExpectNoReply && !step.values.empty());
    if (write) {
        for (std::size_t i = 0; i < step.values.size(); ++i) {
            const int reg = step.reg + static_cast<int>(i);
            registers.push_back({reg, std::string(WriteRegisterKey(reg)), step.values[i]});
        }
    } else if (step.action != Action::Send && t.outcome == Outcome::Ok) {
        const std::vector<std::uint16_t> values = ReplyValues(t.rtuReply);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int reg = step.reg + static_cast<int>(i);
            registers.push_back({reg, std::string(ReadRegisterKey(reg)), values[i]});
        }
    }
    return registers;
}

std::string OutcomeText(const master::Transaction& t)
{
    std::string text = OutcomeName(t.outcome);
    // In an RTU exception reply, byte 2 is the exception code; the size check avoids reading past
    // a short reply.
    if (t.outcome == Outcome::Exception && t.rtuReply.size() >= 3) {
        char code[48];
        std::snprintf(code, sizeof code, " %02X (%s)", t.rtuReply[2], ExceptionName(t.rtuReply[2]));
        text += code;
    }
    return text;
}

// The values that miss their expectation: "volume = 3, expected 20".
std::string Mismatches(const Step& step, const std::vector<cli::RegisterValue>& registers)
{
    std::string text;
    // Bounds are inclusive. Only as many pairs as both lists hold are compared, so a reply with
    // fewer values than expected reports no mismatch for the missing ones.
    for (std::size_t i = 0; i < step.expect.size() && i < registers.size(); ++i) {
        const Bound& b = step.expect[i];
        if (registers[i].value >= b.min && registers[i].value <= b.max)
            continue;
        if (!text.empty())
            text += "; ";
        text += RegisterName(registers[i].reg, false) + " = " + std::to_string(registers[i].value)
                + ", expected " + BoundText(b);
    }
    return text;
}

void ShowExchange(const master::Transaction& t)
{
    std::printf("      sent     %s\n", cli::Hex(t.request).c_str());
    // A broadcast awaits no reply, so no received line is printed for it.
    if (t.outcome != Outcome::Broadcast)
        std::printf("      received %s\n", t.reply.empty() ? "(nothing)" : cli::Hex(t.reply).c_str());
}

// One UnitRun is made per unit. m_linkLost gathers over the whole unit, while m_said is reset for
// each step.
class UnitRun {
public:
    UnitRun(Session& session, const Plan& plan) : m_s(session), m_plan(plan) {}

    // After a fatal failure or an abort, the remaining steps are recorded as Skipped with a reason
    // and send nothing, so the reports still list every step.
    UnitResult Run(const std::string& serial)
    {
        UnitResult unit;
        unit.serial = serial;
        unit.started = cli::UtcNow();
        const auto start = Clock::now();
        const Step* stopAt = nullptr;
        for (std::size_t i = 0; i < m_plan.steps.size(); ++i) {
            const Step& step = m_plan.steps[i];
            StepResult r;
            r.index = static_cast<int>(i) + 1;
            r.name = step.name;
            r.kind = step.kind;
            r.command = step.kind;
            r.addr = step.addr.value_or(m_s.Addr());
            // stopAt is set only by a fatal step; a non-fatal failure lets the following steps
            // run.
            if (stopAt || unit.verdict == Verdict::Aborted) {
                r.verdict = Verdict::Skipped;
                r.reason = unit.verdict == Verdict::Aborted ? "not run: the unit was aborted"
                                                            : "not run: step \"" + stopAt->name + "\" failed";
                r.time = cli::UtcNow();
                unit.steps.push_back(r);
                continue;
            }
            std::printf("  [%d/%zu] %s\n", r.index, m_plan.steps.size(), step.name.c_str());
            std::fflush(stdout);
            const auto stepStart = Clock::now();
            Execute(step, r);
            r.ms = std::chrono::duration<double, std::milli>(Clock::now() - stepStart).count();
            r.time = cli::UtcNow();
            // Checked after Execute, so a step that passed is still marked Aborted if Ctrl+C came
            // during it.
            if (m_s.Options().interrupted()) {
                // Ctrl+C in the middle of a step: its result is not to be trusted.
                r.verdict = Verdict::Aborted;
                r.reason = "aborted (Ctrl+C)";
                unit.verdict = Verdict::Aborted;
                // Unlike a failure, an abort overwrites an earlier failedStep, so the banner names
                // the step that was interrupted.
                unit.failedStep = step.name;
            } else if (r.verdict == Verdict::Fail) {
                if (unit.failedStep.empty())
                    unit.failedStep = step.name;
                unit.verdict = Verdict::Fail;
                if (step.fatal)
                    stopAt = &step;
            }
            // One line: what came back, then why it failed unless that says it already.
            std::string line = m_said;
            // The reason is skipped when m_said begins with it. For example an exception outcome
            // gives m_said "exception 02 (...), 12.3 ms" and reason "exception 02 (...)", so the
            // reason is not printed twice.
            if (!r.reason.empty() && r.reason != m_said.substr(0, r.reason.size()))
                line += (line.empty() ? "" : ": ") + r.reason;
            const char* verdict = r.verdict == Verdict::Pass ? "pass" : VerdictName(r.verdict);
            if (line.empty())
                std::printf("      %s\n", verdict);
            else
                std::printf("      %-4s  %s\n", verdict, line.c_str());
            std::fflush(stdout);
            unit.steps.push_back(std::move(r));
        }
        unit.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return unit;
    }

    bool LinkLost() const { return m_linkLost; }

private:
    // Each step starts as Pass with no m_said; the handlers can only turn it into Fail.
    void Execute(const Step& step, StepResult& r)
    {
        r.verdict = Verdict::Pass;
        m_said.clear();
        switch (step.action) {
        case Action::Write:
        case Action::WriteMultiple:
        case Action::Read:
        case Action::Send: Exchange(step, r); break;
        case Action::ExpectNoReply: NoReply(step, r); break;
        case Action::Wait:
            r.expectation = std::to_string(step.ms) + " ms";
            // The result of Sleep is ignored because Run checks interrupted() right after Execute.
            m_s.Sleep(step.ms);
            break;
        case Action::WaitUntil: WaitUntil(step, r); break;
        case Action::Ask: Ask(step, r); break;
        case Action::Note: Note(step); break;
        }
    }

    // One transaction; false when the link failed under it.
    bool Transact(const Step& step, StepResult& r, int retries)
    {
        // Stores the exchange and its registers in r. On a lost link it marks the step failed and
        // sets m_linkLost, so the main loop reopens the link after this unit.
        master::Transaction t = m_s.Transact(StepRequest(step, m_s.Addr()), retries);
        ShowExchange(t);
        r.registers = Registers(step, t);
        const bool lost = t.linkLost;
        r.exchange = std::move(t);
        if (lost) {
            m_linkLost = true;
            r.verdict = Verdict::Fail;
            r.reason = "the port or connection failed ("
                       + std::string(LinkFailureName(LinkLastFailure().reason)) + ")";
        }
        return !lost;
    }

    void Exchange(const Step& step, StepResult& r)
    {
        r.expectation = ExpectationText(step);
        if (!Transact(step, r, m_s.Retries()))
            return;
        const master::Transaction& t = *r.exchange;
        // Read steps also list each value read, so the result line shows what the device holds.
        std::string said = OutcomeText(t) + ", " + Ms(t.ms);
        for (const cli::RegisterValue& v : r.registers) {
            if (step.action == Action::Read)
                said += ", " + RegisterName(v.reg, false) + " = " + std::to_string(v.value);
        }
        m_said = said;
        // Broadcast counts as success here because no reply is awaited.
        if (t.outcome != Outcome::Ok && t.outcome != Outcome::Broadcast) {
            r.verdict = Verdict::Fail;
            r.reason = OutcomeText(t);
            return;
        }
        const std::string missed = Mismatches(step, r.registers);
        if (!missed.empty()) {
            r.verdict = Verdict::Fail;
            r.reason = missed;
        }
    }

    void NoReply(const Step& step, StepResult& r)
    {
        r.expectation = "no reply";
        // No retries: a second chance to stay silent proves nothing.
        if (!Transact(step, r, 0))
            return;
        const master::Transaction& t = *r.exchange;
        m_said = OutcomeText(t) + ", " + Ms(t.ms);
        // Only silence or a broadcast passes; any answer, even an exception, fails the step.
        if (t.outcome != Outcome::NoReply && t.outcome != Outcome::Broadcast) {
            r.verdict = Verdict::Fail;
            r.reason = "a reply came (" + OutcomeText(t) + ")";
        }
    }

    // Polls without retries until the expectations hold or step.ms runs out, sleeping min(time
    // left, intervalMs) between polls. For example with ms 1000 and intervalMs 200, about six
    // polls are made.
    void WaitUntil(const Step& step, StepResult& r)
    {
        r.expectation = ExpectationText(step) + " within " + std::to_string(step.ms) + " ms";
        const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
        int polls = 0;
        for (;;) {
            ++polls;
            if (!Transact(step, r, 0))
                return;
            const master::Transaction& t = *r.exchange;
            if (t.outcome == Outcome::Ok && Mismatches(step, r.registers).empty()) {
                m_said = ExpectationText(step) + " after " + std::to_string(polls) + " poll(s)";
                return;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // A Ctrl+C ends the polling; Run then marks the step aborted.
            if (left.count() <= 0 || m_s.Options().interrupted())
                break;
            if (!m_s.Sleep(static_cast<int>(std::min<long long>(left.count(), step.intervalMs))))
                break;
        }
        // The loop always makes at least one Transact that stores r.exchange, so the pointer is
        // set here.
        const master::Transaction& t = *r.exchange;
        r.verdict = Verdict::Fail;
        // The reason is the mismatch when the device answered, and its outcome when it did not.
        r.reason = (t.outcome == Outcome::Ok ? Mismatches(step, r.registers) : OutcomeText(t)) + " after "
                   + std::to_string(step.ms) + " ms (" + std::to_string(polls) + " polls)";
    }

    void Ask(const Step& step, StepResult& r)
    {
        r.expectation = "answer yes";
        // Without a terminal the --answer option decides, and with no --answer the step fails
        // rather than waiting.
        if (!InputIsTerminal()) {
            if (!m_s.Options().answer) {
                r.verdict = Verdict::Fail;
                r.reason = "no answer: the input is not a terminal (give --answer yes|no)";
                return;
            }
            const bool yes = *m_s.Options().answer;
            std::printf("      %s %s (--answer)\n", step.text.c_str(), yes ? "yes" : "no");
            if (!yes) {
                r.verdict = Verdict::Fail;
                r.reason = "answered no (--answer no)";
            }
            return;
        }
        for (;;) {
            std::printf("      %s [y/n] ", step.text.c_str());
            std::fflush(stdout);
            std::string line;
            const Input in = m_s.ReadLine(line);
            if (in != Input::Line) {
                r.verdict = Verdict::Fail;
                r.reason = in == Input::End ? "no answer: the input ended" : "no answer (Ctrl+C)";
                std::printf("\n");
                return;
            }
            // Accepts y, Y, yes or the Chinese word for yes, and likewise for no; any other line
            // asks again.
            if (line == "y" || line == "Y" || line == "yes" || line == "是") {
                return;
            }
            if (line == "n" || line == "N" || line == "no" || line == "否") {
                r.verdict = Verdict::Fail;
                r.reason = "the operator answered no";
                return;
            }
        }
    }

    void Note(const Step& step)
    {
        std::printf("      %s\n", step.text.c_str());
        // Without pause the note is only printed.
        if (!step.pause)
            return;
        if (!InputIsTerminal()) {
            std::printf("      (not waiting for Enter: the input is not a terminal)\n");
            return;
        }
        std::printf("      press Enter to go on ");
        std::fflush(stdout);
        std::string line;
        // The result is ignored: end of input just goes on, and a Ctrl+C aborts the unit through
        // Run.
        m_s.ReadLine(line);
    }

    static std::string Ms(double ms)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f ms", ms);
        return text;
    }

    Session& m_s;
    const Plan& m_plan;
    bool m_linkLost = false;
    std::string m_said;  // what the step's transaction came to, for its result line
};

// The large line an operator sees from across the bench.
void Banner(const UnitResult& unit, bool colour)
{
    const char* word = unit.verdict == Verdict::Pass   ? "P A S S"
                       : unit.verdict == Verdict::Fail ? "F A I L"
                                                       : "A B O R T E D";
    // Pass is shown on green and anything else on red, and only when stdout is a terminal.
    const char* on = !colour ? "" : unit.verdict == Verdict::Pass ? "\033[1;42;97m" : "\033[1;41;97m";
    const char* off = colour ? "\033[0m" : "";
    const std::string rule(72, unit.verdict == Verdict::Pass ? '=' : '#');
    std::printf("%s%s%s\n", on, rule.c_str(), off);
    std::printf("%s   %-14s  %s   (%.2f s)%s\n", on, word, unit.serial.c_str(), unit.seconds, off);
    if (unit.verdict != Verdict::Pass) {
        std::string why;
        // Looks for the first step with the failed step's name whose verdict is Fail or Aborted,
        // and shows its reason.
        for (const StepResult& s : unit.steps)
            if (s.name == unit.failedStep && (s.verdict == Verdict::Fail || s.verdict == Verdict::Aborted)) {
                why = s.reason;
                break;
            }
        std::printf("%s   failed step: %s%s%s%s\n", on, unit.failedStep.c_str(), why.empty() ? "" : ": ",
                    why.c_str(), off);
    }
    std::printf("%s%s%s\n\n", on, rule.c_str(), off);
    std::fflush(stdout);
}

// Baud and parity each fall back on their own to the plan, then to 9600 and 0. The place is taken
// whole from one side. For example, a plan with tcp run with --port COM3 gives a serial endpoint
// on COM3 at the plan's baud.
std::optional<master::Endpoint> EndpointOf(const LinkSettings& plan, const LinkSettings& over,
                                           std::string& why)
{
    master::Endpoint e;
    e.baud = over.baud.value_or(plan.baud.value_or(9600));
    e.parity = over.parity.value_or(plan.parity.value_or(0));
    // A place given on the command line replaces the plan's, whichever kind each is.
    const LinkSettings& where = (over.port || over.tcp || over.modbusTcp) ? over : plan;
    if (where.port) {
        e.port = *where.port;
        return e;
    }
    if (where.tcp || where.modbusTcp) {
        cli::Refusal refusal;
        const auto hp = cli::ReadHostPort(where.tcp ? *where.tcp : *where.modbusTcp, refusal);
        if (!hp) {
            why = refusal.why;
            return std::nullopt;
        }
        // When both are set on the same side, tcp is chosen over modbus-tcp.
        e.transport = where.tcp ? master::Transport::RtuOverTcp : master::Transport::ModbusTcp;
        e.host = hp->host;
        e.tcpPort = hp->port;
        return e;
    }
    why = "the plan names no link and none was given: add port, tcp or modbus-tcp to its [link], or give "
          "--port, --tcp or --modbus-tcp";
    return std::nullopt;
}

// Prints each step's request bytes without opening the link, and always returns kAllPassed.
int DryRun(const Plan& plan, int addr, const std::string& where)
{
    std::printf("plan %s (%s): %zu steps, %s, slave address %d; nothing is sent\n", plan.name.c_str(),
                plan.path.c_str(), plan.steps.size(), where.c_str(), addr);
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const Step& step = plan.steps[i];
        const std::vector<std::uint8_t> request = StepRequest(step, addr);
        std::printf("  [%zu] %-40s %s\n", i + 1, step.name.c_str(),
                    request.empty() ? "(sends nothing)" : cli::Hex(request).c_str());
    }
    return runexit::kAllPassed;
}

std::string Where(const master::Endpoint& e)
{
    if (e.transport == master::Transport::Serial)
        return "port " + e.port + " at " + std::to_string(e.baud) + " baud, parity "
               + cli::ParityName(e.parity);
    return std::string(e.transport == master::Transport::RtuOverTcp ? "tcp " : "modbus-tcp ") + e.host + ":"
           + std::to_string(e.tcpPort);
}

void Summary(const Plan& plan, const std::vector<UnitResult>& units)
{
    int passed = 0, failed = 0, aborted = 0;
    // Fail and Aborted verdicts are counted per 1-based step index; Skipped is not counted, hence
    // the index - 1 lookup below.
    std::map<int, int> failures;  // step index -> units it failed
    for (const UnitResult& u : units) {
        passed += u.verdict == Verdict::Pass;
        failed += u.verdict == Verdict::Fail;
        aborted += u.verdict == Verdict::Aborted;
        for (const StepResult& s : u.steps)
            if (s.verdict == Verdict::Fail || s.verdict == Verdict::Aborted)
                ++failures[s.index];
    }
    std::printf("summary: %zu unit(s): %d passed, %d failed, %d aborted\n", units.size(), passed, failed,
                aborted);
    for (const auto& [index, count] : failures)
        std::printf("  step %d \"%s\" failed %d time(s)\n", index, plan.steps[index - 1].name.c_str(), count);
    std::fflush(stdout);
}

}  // namespace

// Checks the plan, the endpoint and broadcast reads before anything is opened, so those errors
// exit with kBadUse having sent nothing. After the dry-run branch it opens the link (kNoLink on
// failure), then the reports, and runs units until input, the unit count or Ctrl+C ends the run.
int Run(const RunOptions& options)
{
    std::string error;
    const std::optional<Plan> plan = ReadPlan(options.planPath, error);
    if (!plan) {
        std::fprintf(stderr, "kestrel-cli: %s\n", error.c_str());
        return runexit::kBadUse;
    }
    const std::optional<master::Endpoint> endpoint = EndpointOf(plan->link, options.overrides, error);
    // Computed in the same order as Session::Addr, so the check below sees the address the steps
    // will use.
    const int addr = options.overrides.addr.value_or(plan->link.addr.value_or(1));
    if (!endpoint) {
        std::fprintf(stderr, "kestrel-cli: %s\n", error.c_str());
        return runexit::kBadUse;
    }
    // Only runs when the link address is 0; steps with an addr of their own are exempt.
    for (std::size_t i = 0; i < plan->steps.size() && addr == 0; ++i) {
        const Step& step = plan->steps[i];
        if (!step.addr && Reads(step)) {
            std::fprintf(stderr,
                         "kestrel-cli: step %zu (%s) reads from address 0, a broadcast, which gets no reply "
                         "(give the step an addr of its own, or the link another address)\n",
                         i + 1, step.name.c_str());
            return runexit::kBadUse;
        }
    }
    if (options.dryRun)
        return DryRun(*plan, addr, Where(*endpoint));

    // Done before the first read of the terminal, so Ctrl+C can end the wait for a serial number.
    InterruptReads();
    Session session(options, *plan);
    if (!session.Link().Open(*endpoint, error)) {
        std::fprintf(stderr, "kestrel-cli: %s\n", error.c_str());
        return runexit::kNoLink;
    }
    const std::string station = plan->station.empty() ? MachineName() : plan->station;
    Reports reports;
    if (!reports.Open(options.reportDir, plan->name, station, session.Link().LinkText(), error)) {
        std::fprintf(stderr, "kestrel-cli: cannot write the reports: %s\n", error.c_str());
        return runexit::kBadUse;
    }
    std::printf("plan %s: %zu steps on %s, slave address %d\nreports: %s, %s, %s\n\n", plan->name.c_str(),
                plan->steps.size(), session.Link().LinkText().c_str(), addr, reports.CsvPath().c_str(),
                reports.JsonPath().c_str(), reports.XmlPath().c_str());
    std::fflush(stdout);

    const bool interactive = InputIsTerminal();
    const bool colour = OutputIsTerminal();
    std::vector<UnitResult> units;
    int status = runexit::kAllPassed;
    // With no --units the loop ends only on input.
    while (!options.units || static_cast<long>(units.size()) < *options.units) {
        if (interactive) {
            std::fprintf(stderr, "%s", options.serialPrompt.c_str());
            std::fflush(stderr);
        }
        std::string serial;
        const Input in = session.ReadLine(serial);
        // An empty line, q, the end of input or Ctrl+C ends the run before any traffic for a new
        // unit.
        if (in != Input::Line || serial.empty() || serial == "q" || serial == "Q")
            break;
        std::printf("unit %zu: %s\n", units.size() + 1, serial.c_str());
        UnitRun run(session, *plan);
        units.push_back(run.Run(serial));
        Banner(units.back(), colour);
        const std::string csvBefore = reports.CsvPath();
        if (!reports.Write(units.back(), error)) {
            std::fprintf(stderr, "kestrel-cli: the reports could not be written, the run ends: %s\n",
                         error.c_str());
            status = runexit::kSomeFailed;
            break;
        }
        // Write may move to new files; comparing the CSV path before and after shows when it did.
        if (reports.CsvPath() != csvBefore)  // a new day
            std::printf("reports (a new day, from this unit on): %s, %s, %s\n", reports.CsvPath().c_str(),
                        reports.JsonPath().c_str(), reports.XmlPath().c_str());
        // A Ctrl+C during a unit ends the run only after that unit's reports are written.
        if (options.interrupted())
            break;
        // The link is reopened only after a unit lost it; if that fails the run ends with kNoLink
        // after a summary.
        if (run.LinkLost() && !session.Link().Open(*endpoint, error)) {
            std::fprintf(stderr, "kestrel-cli: the link was lost and cannot be opened again: %s\n",
                         error.c_str());
            Summary(*plan, units);
            return runexit::kNoLink;
        }
    }
    Summary(*plan, units);
    // Any unit that did not pass gives kSomeFailed; a run with no units returns the status
    // unchanged.
    for (const UnitResult& u : units)
        if (u.verdict != Verdict::Pass)
            status = runexit::kSomeFailed;
    return status;
}

}  // namespace station
