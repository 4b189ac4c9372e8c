// A file's whole content, for the tests that read back what a program wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The bytes of the file at `path`; "" when it cannot be read.
inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
