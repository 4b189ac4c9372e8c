// The line station's report writing per unit: a row, ten step records and a
// test suite, each file flushed to the disk, into a folder on the disk
// (not tmpfs, where a flush to the disk costs nothing). Prints figures only.
//   kestrel-bench-reports [FOLDER] [UNITS]
#include "bench/BenchStats.h"
#include "codec/ModbusRequests.h"
#include "station/Reports.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    const std::string parent = argc > 1 ? argv[1] : ".";
    const int units = argc > 2 ? std::stoi(argv[2]) : 200;
    const std::string folder = parent + "/kestrel-bench-reports";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    // Ten register steps, as the unit-time benchmark's plan: five writes and five reads.
    station::UnitResult unit;
    unit.started = "2026-12-12T10:00:00.000Z";
    unit.seconds = 0.21;
    for (int i = 0; i < 10; ++i) {
        station::StepResult s;
        s.index = i + 1;
        s.kind = i % 2 ? "read" : "write";
        s.command = s.kind;
        s.name = s.kind + " volume";
        s.time = unit.started;
        s.verdict = station::Verdict::Pass;
        s.ms = 20;
        s.addr = 1;
        master::Transaction t;
        t.request = i % 2 ? mb::ReadHolding(1, 2, 1) : mb::WriteSingle(1, 2, 20);
        t.reply = i % 2 ? std::vector<std::uint8_t>{0x01, 0x03, 0x02, 0x00, 0x14, 0xB8, 0x4B} : t.request;
        t.rtuReply = t.reply;
        t.outcome = Outcome::Ok;
        t.ms = 20;
        s.exchange = t;
        s.registers = {{2, "volume", 20}};
        unit.steps.push_back(s);
    }

    std::printf("folder %s, %d units of 10 steps\n", folder.c_str(), units);
    for (const bool sync : {true, false}) {
        station::Reports reports;
        reports.SyncToDisk(sync);
        std::string why;
        if (!reports.Open(folder, sync ? "synced" : "flushed", "station-1", "/dev/ttyUSB0 9600 8N1", why)) {
            std::fprintf(stderr, "kestrel-bench-reports: %s\n", why.c_str());
            return 1;
        }
        std::vector<double> times;
        for (int u = 0; u < units; ++u) {
            unit.serial = "SN-" + std::to_string(u);
            const auto start = bench::Clock::now();
            if (!reports.Write(unit, why)) {
                std::fprintf(stderr, "kestrel-bench-reports: %s\n", why.c_str());
                return 1;
            }
            times.push_back(bench::Ms(bench::Clock::now() - start));
        }
        bench::Print(sync ? "three reports per unit, flushed to the disk (fsync, as run does)"
                          : "three reports per unit, flushed to the system only",
                     bench::Summarise(times));
    }
    bench::PrintLoad("after");
    std::filesystem::remove_all(folder);
    return 0;
}
