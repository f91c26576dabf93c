// The records of vexlune-host on the standard output, with every write
// checked: a full disk or a closed pipe ends the run with exit code 5.
// A record is written whole, or member by member while a video is read:
// both give the same text for the same object.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace VexluneHostTool {

class RecordOutput {
public:
    explicit RecordOutput(bool pretty) : mPretty(pretty) {}
    // One record: a line of JSON (indented over several lines when pretty).
    void Write(const nlohmann::ordered_json& record);
    // Flushes the standard output; throws a Failure when any write failed.
    void Finish();

    // A record member by member: Begin, then members and arrays in order,
    // then End. An array's elements follow its Open one by one (Element),
    // or come as the text of Elements from a file (OpenArray, then
    // CopyElements, then CloseArray).
    void Begin();
    void Member(const std::string& key, const nlohmann::ordered_json& value);
    void OpenArray(const std::string& key);
    void Element(const nlohmann::ordered_json& value);
    void CloseArray();
    void End();
    bool InRecord() const { return mInRecord; }
    bool InArray() const { return mInArray; }

    // The text Element writes for the index-th element of an array, to be
    // written later through CopyElements.
    std::string ElementText(const nlohmann::ordered_json& value, size_t index) const;
    // The bytes of file from its start, as elements of the open array, and
    // their count.
    void CopyElements(std::FILE* file, size_t count);

private:
    void Text(const std::string& text);
    std::string Dump(const nlohmann::ordered_json& value, int depth) const;
    void Key(const std::string& key);

    bool mPretty;
    bool mInRecord = false;
    bool mInArray = false;
    size_t mMembers = 0;  // of the record begun
    size_t mElements = 0; // of the array open
};

} // namespace VexluneHostTool
