/*
 * Adds the `run` subcommand to a CLI11 command line and turns what was parsed into the RunOptions
 * that station::Run takes. The constructor binds most options straight into m_options; --units and
 * --answer go through m_units and m_answer, which Run converts into optionals. Global link options
 * are registered on the top-level app, and Run reads them from there as overrides of the plan's
 * link. Chosen and Run only make sense after the command line has been parsed.
 */
#include "station/RunCommand.h"

#include "cli/Args.h"

#include <CLI/CLI.hpp>

namespace station {

namespace {

// A global option's text when it was given on the command line.
std::optional<std::string> Given(const CLI::App& app, const std::string& name)
{
    // A null option means no such option was registered. A count of zero means it was not given,
    // so the plan's own value stays in force.
    const CLI::Option* option = app.get_option_no_throw(name);
    if (!option || option->count() == 0)
        return std::nullopt;
    return option->as<std::string>();
}

// The global options were checked when the command line was read.
std::optional<int> GivenNumber(const CLI::App& app, const std::string& name)
{
    const std::optional<std::string> text = Given(app, name);
    if (!text)
        return std::nullopt;
    cli::Refusal unused;
    // The upper bound keeps the cast to int exact. A refused text yields nullopt rather than zero,
    // so the plan's value applies.
    const std::optional<long> n = cli::ReadNumber(*text, 0, 0x7FFFFFFF, unused);
    return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

}  // namespace

RunCommand::RunCommand(CLI::App& app) : m_app(app)
{
    // Kept so that Chosen can ask CLI11 whether this subcommand was parsed.
    m_run = app.add_subcommand("run", "run a test plan (TOML) for unit after unit, with reports");
    m_run->add_option("PLAN", m_options.planPath, "the plan: a TOML file")->required()->type_name("FILE");
    m_run
        ->add_option("--report", m_options.reportDir,
                     "folder of the reports (CSV, JSON lines, JUnit XML), default the current one")
        ->type_name("DIR");
    // The range starts at 1, so an m_units of 0 can only mean the option was absent.
    m_run->add_option("--units", m_units, "end after N units (default: until Enter alone, q or end of input)")
        ->check(CLI::Range(1L, 1000000000L).description(""))
        ->type_name("N");
    m_run->add_option("--serial-prompt", m_options.serialPrompt,
                      "the question for each unit's serial number");
    m_run->add_flag("--dry-run", m_options.dryRun, "show every step's request bytes; open and send nothing");
    m_run
        ->add_option("--answer", m_answer, "yes|no: the answer to ask steps when the input is not a terminal")
        ->check(CLI::IsMember({"yes", "no"}))
        ->type_name("yes|no");
    m_run->footer(
        "The link comes from the plan's [link]; --port, --tcp, --modbus-tcp, --baud, --parity, --addr,\n"
        "--timeout and --retries given on the command line override it. Serial numbers are read one a line\n"
        "from standard input. Ctrl+C between units ends the run; within a unit it marks the unit aborted.\n\n"
        "Exit status:\n"
        "  0  every unit passed\n"
        "  1  at least one unit failed or was aborted\n"
        "  2  bad plan or bad use (nothing was sent), or the report folder cannot be written\n"
        "  3  the port or connection could not be opened");
}

bool RunCommand::Chosen() const { return m_run->parsed(); }

int RunCommand::Run(std::function<bool()> interrupted)
{
    m_options.interrupted = std::move(interrupted);
    // Left unset, the runner goes on until an empty line, q or the end of input.
    if (m_units > 0)
        m_options.units = m_units;
    if (!m_answer.empty())
        m_options.answer = m_answer == "yes";
    LinkSettings& o = m_options.overrides;
    o.port = Given(m_app, "--port");
    o.tcp = Given(m_app, "--tcp");
    o.modbusTcp = Given(m_app, "--modbus-tcp");
    o.baud = GivenNumber(m_app, "--baud");
    o.addr = GivenNumber(m_app, "--addr");
    o.timeoutMs = GivenNumber(m_app, "--timeout");
    o.retries = GivenNumber(m_app, "--retries");
    // Parity is read the same way: a refused text leaves nullopt and the refusal is dropped.
    if (const std::optional<std::string> parity = Given(m_app, "--parity")) {
        cli::Refusal unused;
        o.parity = cli::ReadParity(*parity, unused);
    }
    return station::Run(m_options);
}

}  // namespace station
