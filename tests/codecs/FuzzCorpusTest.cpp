/*
 * Feeds each file of a corpus folder to Decode four times, once with detection and once per named
 * format, and checks that the outcome is a known code with matching image and error state. The
 * folder comes from a build-time macro.
 */
#include "CodecTestSupport.h"

#include "MORVImageEncoding/source/ImageEncoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace MORV;

TEST(FuzzCorpus, EveryInputAnswersACode)
{
    const std::filesystem::path folder(VEXLUNE_FUZZ_CORPUS_DIR);
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    size_t inputs = 0, decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++inputs;
        for (int32_t format = 0; format <= 3; ++format) {
            ImageBGRA32 image;
            UTF8String error;
            const int32_t result = ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()),
                                                         format, &error);
            // 19 is left out because formats 0 to 3 are all known to Decode; 21 can arise when
            // detection finds nothing.
            EXPECT_TRUE(result == 0 || result == 1 || result == 2 || result == 8 || result == 21)
                << entry.path() << " format " << format << ": " << result;
            if (result == 0) {
                ++decoded;
                EXPECT_TRUE(image.IsBottomUp());
                EXPECT_GT(image.GetWidth(), 0);
                EXPECT_GT(image.GetHeight(), 0);
                EXPECT_TRUE(error.IsEmpty());
            } else if (result == 8) {
                EXPECT_FALSE(error.IsEmpty()) << entry.path();
            }
        }
    }
    // These floors keep the test from passing on an emptied folder or when every decode fails. A
    // file can add up to four to decoded.
    EXPECT_GE(inputs, 13u);
    EXPECT_GT(decoded, 0u);
}
