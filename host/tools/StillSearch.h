// Still images through the module's single-image feature: one plug-in object
// for every still of a run, so that the detectors are made once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/source/HostPlugin.h"
#include "host/tools/LoadedModule.h"
#include "host/tools/ToolOptions.h"

namespace VexluneHostTool {

class StillSearch {
public:
    StillSearch(const LoadedModule& module, const ToolOptions& options);

    // The record of one still given as its file's bytes, which are let go
    // once decoded: the module is handed the decoded pixels, turned as a
    // JPEG's EXIF Orientation says. Throws a Failure: exit code 3 for bytes
    // that are no image, 4 when the search fails. drawFailure is empty, or
    // why the drawn copy (--draw) was not written (the record is answered
    // all the same).
    nlohmann::ordered_json Search(const std::string& name, std::vector<uint8_t> file, std::string& drawFailure);

private:
    const LoadedModule& mModule;
    const ToolOptions& mOptions;
    VexluneHost::HostPlugin mPlugin;
    bool mFilter; // the false-positive filter is asked for
};

} // namespace VexluneHostTool
