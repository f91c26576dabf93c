#include "MORVFoundation/public/ImageBGRA32.h"

#include <gtest/gtest.h>

using MORV::ImageBGRA32;

TEST(ImageBGRA32, NewImage)
{
    ImageBGRA32 image;
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(image.GetWidth(), -1);
    EXPECT_EQ(image.GetHeight(), -1);
    EXPECT_EQ(image.GetRowBytes(), 0);
    EXPECT_EQ(image.GetCapacity(), 0);
    EXPECT_TRUE(image.OwnsPixels());
    EXPECT_TRUE(image.IsBottomUp());
    EXPECT_EQ(image.GetRow(0), nullptr);
}

TEST(ImageBGRA32, ResizeKeepsALargerBlock)
{
    ImageBGRA32 image;
    ASSERT_TRUE(image.Resize(640, 480));
    uint8_t* block = image.GetPixels();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(image.GetCapacity(), 1228800); // the requested size, not the granted 1,232,896
    EXPECT_EQ(image.GetRowBytes(), 2560);
    block[1228799] = 7; // the whole block is usable

    ASSERT_TRUE(image.Resize(320, 240));
    EXPECT_EQ(image.GetPixels(), block);
    EXPECT_EQ(image.GetCapacity(), 1228800);
    EXPECT_EQ(image.GetRowBytes(), 1280);
    EXPECT_EQ(image.GetRow(239), block + 239 * 1280);
    EXPECT_EQ(image.GetRow(240), nullptr);

    ASSERT_TRUE(image.Resize(640, 480));
    EXPECT_EQ(image.GetPixels(), block);
    ASSERT_TRUE(image.Resize(640, 480)); // same size: no work
    EXPECT_EQ(image.GetPixels(), block);

    ASSERT_TRUE(image.Resize(641, 480)); // larger: a new block of exactly the request
    EXPECT_EQ(image.GetCapacity(), 641 * 480 * 4);
    EXPECT_TRUE(image.IsBottomUp());
}

TEST(ImageBGRA32, ResizeRefusals)
{
    struct Case {
        int32_t width, height;
    } refused[] = {{-2, 10}, {10, -2}, {46341, 46341}, {0x7FFFFFFF, 2}, {65536, 65536},
                       {0x7FFFFFFF, 0x7FFFFFFF}, {0x41000000, 0}, {0x20000000, 0}};
    for (const Case& c : refused) {
        ImageBGRA32 image;
        ASSERT_TRUE(image.Resize(4, 4));
        uint8_t* block = image.GetPixels();
        EXPECT_FALSE(image.Resize(c.width, c.height)) << c.width << "x" << c.height;
        // A refused size leaves the image as it was.
        EXPECT_EQ(image.GetPixels(), block);
        EXPECT_EQ(image.GetWidth(), 4);
        EXPECT_EQ(image.GetHeight(), 4);
    }
    ImageBGRA32 empty;
    EXPECT_TRUE(empty.Resize(0, 0));
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetByteCount(), 0);
}

TEST(ImageBGRA32, AttachedImages)
{
    uint8_t pixels[2 * 3 * 4] = {};
    ImageBGRA32 image;
    ASSERT_TRUE(image.Resize(8, 8)); // owned pixels are freed by Attach
    ASSERT_TRUE(image.Attach(pixels, 2, 3, false));
    EXPECT_EQ(image.GetPixels(), pixels);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetRowBytes(), 8);
    EXPECT_EQ(image.GetCapacity(), 0);
    EXPECT_FALSE(image.OwnsPixels());
    EXPECT_FALSE(image.IsBottomUp());

    EXPECT_TRUE(image.Resize(2, 3)); // same size
    EXPECT_FALSE(image.Resize(1, 3));
    EXPECT_FALSE(image.Resize(4, 4));
    EXPECT_EQ(image.GetPixels(), pixels);

    image.Release(); // the caller's pixels stay attached and untouched
    EXPECT_EQ(image.GetPixels(), pixels);

    ASSERT_TRUE(image.Attach(pixels, 3, 2, true));
    EXPECT_TRUE(image.IsBottomUp());
    EXPECT_EQ(image.GetRowBytes(), 12);

    // Sizes that cannot describe the caller's pixels are refused; the image stays as it was.
    EXPECT_FALSE(image.Attach(pixels, -1, 2, true));
    EXPECT_FALSE(image.Attach(pixels, 46341, 46341, true));
    EXPECT_FALSE(image.Attach(nullptr, 2, 2, true));
    // An empty image whose rows could not be counted in an i32 (a host's frame format).
    EXPECT_FALSE(image.Attach(pixels, 0x41000000, 0, true));
    EXPECT_EQ(image.GetPixels(), pixels);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_TRUE(image.Attach(nullptr, 0, 0, true));
    EXPECT_TRUE(image.Attach(nullptr, 0x1FFFFFFF, 0, true)); // the widest row an i32 counts
    EXPECT_EQ(image.GetRowBytes(), 0x7FFFFFFC);
}

TEST(ImageBGRA32, ReleaseDropsTheSize)
{
    ImageBGRA32 image;
    ASSERT_TRUE(image.Resize(16, 16));
    image.SetBottomUp(false);
    image.Release();
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(image.GetCapacity(), 0);
    EXPECT_EQ(image.GetWidth(), -1);
    EXPECT_FALSE(image.IsBottomUp()); // Release does not change bottomUp
    // The same size again must allocate, not answer true over a missing block.
    ASSERT_TRUE(image.Resize(16, 16));
    ASSERT_NE(image.GetPixels(), nullptr);
    image.GetPixels()[16 * 16 * 4 - 1] = 1;
}
