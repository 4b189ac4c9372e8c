// Stand-ins for the link's calls a master needs beside the console's (a
// read that returns as soon as bytes arrive, the TCP stream, the system's
// port list, a lock's owner), until the link has them.
#pragma once

#include <string>
#include <vector>

int ComReadSome(void* buffer, int size, int timeoutMs);
int TcpSend(const void* data, int len);
int TcpReceiveSome(void* buffer, int size, int timeoutMs);
std::vector<std::string> ListSystemSerialPorts();
int PortLockOwner(const std::string& path);
