// Frame files in natural order: numbers by value, the rest byte by byte.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tools/NaturalOrder.h"

using VexluneHostTool::NaturalLess;

TEST(NaturalOrder, NumbersSortByValueAndEverythingElseByByte)
{
    const std::vector<std::vector<std::string>> sorted = {
        {"f1.png", "f2.png", "f10.png", "f11.png", "f100.png"},
        {"a9b", "a10", "a10b2", "a10b10", "b1"},
        {"frame_0009.jpg", "frame_0010.jpg", "frame_10000.jpg"},
        {"1", "01", "001", "2"},               // equal values: the shorter run first
        {"", "0", "a", "a0", "ab"},            // a prefix first
        {"x99999999999999999999998", "x99999999999999999999999", "x100000000000000000000000"}, // beyond 64 bits
        {"A1", "B1", "a1"},                    // byte order outside the numbers
    };
    for (const std::vector<std::string>& names : sorted) {
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = 0; j < names.size(); ++j)
                EXPECT_EQ(NaturalLess(names[i], names[j]), i < j) << names[i] << " < " << names[j];
        std::vector<std::string> shuffled(names.rbegin(), names.rend());
        std::sort(shuffled.begin(), shuffled.end(), NaturalLess);
        EXPECT_EQ(shuffled, names);
    }
}
