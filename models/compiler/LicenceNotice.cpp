/*
 * Copies the leading XML comment of each cascade file into one text file, under a heading with the
 * cascade's bare file name; a cascade that has no such comment ends the run with an exception.
 */
#include "models/compiler/LicenceNotice.h"

#include <fstream>
#include <iterator>

#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

std::string cascadeNotice(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ModelCompileError(path + ": cannot open the file");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t begin = text.find("<!--");
    // Without an opening marker end becomes npos as well, so the one test below covers both
    // missing markers.
    size_t end = begin == std::string::npos ? begin : text.find("-->", begin);
    if (end == std::string::npos)
        throw ModelCompileError(path + ": no licence comment");
    return text.substr(begin + 4, end - begin - 4);
}

void writeNoticeFile(const std::string& outPath, const std::vector<std::string>& cascadePaths)
{
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << "The detector models in this folder are compiled from OpenCV's Haar cascades\n"
           "(Debian package opencv-data). Their notices follow.\n";
    for (const std::string& p : cascadePaths) {
        size_t slash = p.find_last_of('/');
        out << "\n==== " << (slash == std::string::npos ? p : p.substr(slash + 1)) << " ====\n"
            << cascadeNotice(p) << "\n";
    }
    // Stream errors stick, so testing once after the flush also catches a failed open or an
    // earlier failed write.
    if (!out.flush())
        throw ModelCompileError(outPath + ": cannot write the file");
}

} // namespace VexluneModels
