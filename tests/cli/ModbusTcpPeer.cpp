/*
 * Serves Modbus TCP on a loopback port from a background thread, with 256 holding registers seeded
 * from the constructor's list. The constructor sets up context, map and listening socket before it
 * starts the thread, and the destructor raises the stop flag and joins the thread before freeing
 * them, since Run uses all three. Run takes one client at a time and answers its requests until
 * the client leaves or stop is set, then closes that socket and waits for the next.
 */
#include "tests/cli/ModbusTcpPeer.h"

#include "tests/support/LoopbackListener.h"

#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace clitest {

ModbusTcpPeer::ModbusTcpPeer(std::vector<std::uint16_t> registers)
{
    m_port = std::stoi(testsupport::ClosedLoopbackPortText());
    m_ctx = modbus_new_tcp("127.0.0.1", m_port);
    m_map = modbus_mapping_new(0, 0, 256, 0);
    if (!m_ctx || !m_map)
        throw std::runtime_error("ModbusTcpPeer: libmodbus failed");
    for (std::size_t i = 0; i < registers.size(); ++i)
        m_map->tab_registers[i] = registers[i];
    m_listenFd = modbus_tcp_listen(m_ctx, 1);
    if (m_listenFd < 0)
        throw std::runtime_error("ModbusTcpPeer: cannot listen on 127.0.0.1");
    m_thread = std::thread([this] { Run(); });
}

ModbusTcpPeer::~ModbusTcpPeer()
{
    m_stop = true;
    m_thread.join();
    close(m_listenFd);
    modbus_close(m_ctx);
    modbus_free(m_ctx);
    modbus_mapping_free(m_map);
}

void ModbusTcpPeer::Run()
{
    // Waits in poll rather than in libmodbus, so that the stop flag is seen.
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // Short 50 ms waits keep the stop flag checked about twenty times a second.
        if (poll(&p, 1, 50) <= 0)
            continue;
        int fd = m_listenFd;
        if (modbus_tcp_accept(m_ctx, &fd) < 0)
            continue;
        for (;;) {
            pollfd q{modbus_get_socket(m_ctx), POLLIN, 0};
            if (m_stop)
                break;
            if (poll(&q, 1, 50) <= 0)
                continue;
            std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            const int n = modbus_receive(m_ctx, query);
            if (n < 0)
                break;  // the client went
            if (n > 0)
                modbus_reply(m_ctx, query, n, m_map);
        }
        close(modbus_get_socket(m_ctx));
        modbus_set_socket(m_ctx, -1);
    }
}

}  // namespace clitest
