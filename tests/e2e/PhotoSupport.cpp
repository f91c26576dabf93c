/*
 * Reads test photographs and face labels from the test data folder and decodes pictures into
 * tightly packed BGRA frames. LoadFrame takes its bytes from PhotoBytes and registers the codecs
 * before it decodes; a failed decode yields an empty frame. BestOverlap then scores one box
 * against a list and gives 0 for an empty list.
 */
#include "PhotoSupport.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVImageEncoding/source/ImageEncoding.h"

namespace e2e {

std::vector<uint8_t> PhotoBytes(const std::string& name)
{
    std::ifstream in(std::string(VEXLUNE_TESTDATA_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Frame LoadFrame(const std::string& name)
{
    Frame frame;
    const std::vector<uint8_t> bytes = PhotoBytes(name);
    EXPECT_FALSE(bytes.empty()) << name;
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    MORV::UTF8String error;
    const int32_t rc = MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, &error);
    EXPECT_EQ(rc, 0) << name;
    if (rc != 0)
        return frame;
    frame.width = image.GetWidth();
    frame.height = image.GetHeight();
    const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
    frame.pixels.resize(rowBytes * static_cast<size_t>(frame.height));
    for (int32_t y = 0; y < frame.height; ++y) {
        // Memory row y of the frame is picture row height - 1 - y.
        const int32_t pictureRow = frame.height - 1 - y;
        // The two flips cancel for a bottom-up image and leave one for a top-down image. With
        // height 4 and y = 0, pictureRow is 3, so the source row is 0 bottom-up and 3 top-down.
        const int32_t sourceRow = image.IsBottomUp() ? frame.height - 1 - pictureRow : pictureRow;
        std::memcpy(&frame.pixels[rowBytes * static_cast<size_t>(y)], image.GetRow(sourceRow), rowBytes);
    }
    return frame;
}

std::vector<Box> LabelledFaces(const std::string& name)
{
    std::vector<Box> boxes;
    std::ifstream in(std::string(VEXLUNE_TESTDATA_DIR) + "/faces.txt");
    std::string file;
    while (in >> file) {
        if (file[0] == '#') {
            std::getline(in, file);
            continue;
        }
        // The four numbers are read for every entry, wanted or not, so that the next token is
        // again a file name.
        Box b{};
        in >> b.x >> b.y >> b.width >> b.height;
        if (file == name)
            boxes.push_back(b);
    }
    return boxes;
}

double BestOverlap(const Box& box, const std::vector<Box>& boxes)
{
    double best = 0.0;
    for (const Box& b : boxes)
        best = std::max(best, Overlap(box, b));
    return best;
}

} // namespace e2e
