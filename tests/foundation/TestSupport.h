#pragma once

#include <string>
#include <vector>

#include "MORVFoundation/private/Debug.h"

namespace FoundationTests {

// The temporary HOME that this test program sets up before anything runs
// (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DESKTOP_DIR point into it).
const std::string& TestHome();
// A fresh empty folder inside the temporary HOME.
std::string MakeTempFolder(const std::string& name);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// A host log processor that collects the entries it receives. While a
// CapturedLog exists, the host getter answers it.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    std::vector<std::string> Messages() const;
    std::vector<MORV::LogEntry> Entries() const;
    // Messages containing text.
    int Count(const std::string& text) const;
    void Clear();
};

} // namespace FoundationTests
