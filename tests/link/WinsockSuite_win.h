// The fixture of the Windows TCP tests: WinSock started once for the suite
// (the tests' own peers use it beside the link), and the link's connection
// closed after each test.
#pragma once

#include "link/LinkUtil.h"

#include <gtest/gtest.h>

#include <winsock2.h>

class WinsockSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA wsa{};
        WSAStartup(MAKEWORD(2, 2), &wsa);
    }
    static void TearDownTestSuite() { WSACleanup(); }
    void TearDown() override { TcpClose(); }
};
