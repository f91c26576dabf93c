/*
 * Lays JSON punctuation around separately dumped values, sending all of it through one checked
 * write to the standard output. The counts of members and elements decide where commas and closing
 * line breaks go, so Begin and OpenArray reset them and calls out of order would give broken JSON.
 */
#include "host/tools/RecordOutput.h"

#include <cerrno>
#include <cstring>

#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

constexpr int kIndent = 2;

[[noreturn]] void WriteFailed(int error)
{
    throw Failure(kExitOutput, std::string("cannot write the results to the standard output: ") + std::strerror(error));
}

} // namespace

std::string RecordOutput::Dump(const nlohmann::ordered_json& value, int depth) const
{
    // Invalid UTF-8 in a file name is replaced rather than refused.
    std::string text = value.dump(mPretty ? kIndent : -1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!mPretty || depth == 0)
        return text;
    // A value inside the record: its lines indented as the record's own dump
    // would (a string never holds a bare line break).
    const std::string pad(static_cast<size_t>(kIndent * depth), ' ');
    // At depth 1 the pad is 2 spaces, so an inner line indented by 2 ends up at 4 and the closing
    // brace at 2. The first line gets no pad because it follows its key or its own indent.
    std::string indented;
    for (const char c : text) {
        indented += c;
        if (c == '\n')
            indented += pad;
    }
    return indented;
}

void RecordOutput::Text(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        WriteFailed(errno);
}

void RecordOutput::Write(const nlohmann::ordered_json& record)
{
    Text(Dump(record, 0) + "\n");
}

void RecordOutput::Finish()
{
    // Output is buffered, so a full disk may show only at the flush. The stream's error flag may
    // be set with errno at 0, hence EIO as the fallback.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        WriteFailed(errno != 0 ? errno : EIO);
}

void RecordOutput::Begin()
{
    mInRecord = true;
    mMembers = 0;
    Text("{");
}

void RecordOutput::Key(const std::string& key)
{
    std::string text = mMembers++ == 0 ? "" : ",";
    if (mPretty)
        text += "\n" + std::string(kIndent, ' ');
    text += Dump(key, 0) + (mPretty ? ": " : ":");
    Text(text);
}

void RecordOutput::Member(const std::string& key, const nlohmann::ordered_json& value)
{
    Key(key);
    Text(Dump(value, 1));
}

void RecordOutput::OpenArray(const std::string& key)
{
    Key(key);
    Text("[");
    mInArray = true;
    mElements = 0;
}

// The index comes from the caller, not from mElements, so text can be prepared before its array is
// open. It must be the element's final position: index 0 is what drops the comma.
std::string RecordOutput::ElementText(const nlohmann::ordered_json& value, size_t index) const
{
    std::string text = index == 0 ? "" : ",";
    if (mPretty)
        text += "\n" + std::string(2 * kIndent, ' ');
    return text + Dump(value, 2);
}

void RecordOutput::Element(const nlohmann::ordered_json& value)
{
    Text(ElementText(value, mElements++));
}

void RecordOutput::CopyElements(std::FILE* file, size_t count)
{
    std::rewind(file);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        Text(std::string(buffer, n));
    if (std::ferror(file))
        throw Failure(kExitOutput, std::string("cannot read back the record's held elements: ") + std::strerror(errno));
    // The copied bytes bring their own commas and indents. The count serves a later Element's
    // comma and the line break in CloseArray.
    mElements += count;
}

void RecordOutput::CloseArray()
{
    mInArray = false;
    // An empty array stays "[]" even when pretty, as the library's own dump prints it.
    Text(mPretty && mElements > 0 ? "\n" + std::string(kIndent, ' ') + "]" : "]");
}

void RecordOutput::End()
{
    Text(mPretty && mMembers > 0 ? "\n}\n" : "}\n");
    mInRecord = false;
}

} // namespace VexluneHostTool
