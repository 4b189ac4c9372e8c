// A libmodbus Modbus TCP server on 127.0.0.1, answering in a background
// thread from holding registers 0 .. 255 (one client at a time).
#pragma once

#include <modbus.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace clitest {

class ModbusTcpPeer {
public:
    // Throws std::runtime_error when it cannot listen.
    explicit ModbusTcpPeer(std::vector<std::uint16_t> registers);
    ~ModbusTcpPeer();
    ModbusTcpPeer(const ModbusTcpPeer&) = delete;
    ModbusTcpPeer& operator=(const ModbusTcpPeer&) = delete;
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    void Run();

    int m_port = 0;
    int m_listenFd = -1;
    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace clitest
