// The records of vexlune-host on the standard output, with every write
// checked: a full disk or a closed pipe ends the run with exit code 5.
#pragma once

#include <nlohmann/json.hpp>

namespace VexluneHostTool {

class RecordOutput {
public:
    explicit RecordOutput(bool pretty) : mPretty(pretty) {}
    // One record: a line of JSON (indented over several lines when pretty).
    void Write(const nlohmann::ordered_json& record);
    // Flushes the standard output; throws a Failure when any write failed.
    void Finish();

private:
    bool mPretty;
};

} // namespace VexluneHostTool
