// Parameter lists of a single-image request damaged byte by byte: every
// request answers a code and never crashes, and what it writes reads back as
// a well-formed result.
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "LiteTestSupport.h"
#include "host/source/HostParameters.h"
#include "tests/plugin/LogCapture.h"

using namespace LiteTest;

namespace {

// A small raw picture with every option of the request present.
std::vector<uint8_t> FullRequest(const ShippedModel& model, const std::vector<uint8_t>& pixels, int32_t side)
{
    MORV::PropertyList options = model.Options();
    options.AddKey("ImageOriginBottomLeft");
    options.AddBool(true);
    options.AddKey("CacheDetectorData");
    options.AddBool(true);
    options.AddKey("FilterType");
    options.AddString("FilterDetector1.bin");
    options.AddKey("FilterFalsePositives");
    options.AddBool(false);
    options.AddKey("ScaleImage");
    options.AddBool(true);
    options.AddSInt32("PreferredWidth", side / 2);
    options.AddSInt32("PreferredHeight", side / 2);
    options.AddKey("PadImage");
    options.AddBool(false);
    options.AddFloat64("RotationStepAngleDeg", 45.0);
    options.AddSInt32("RotationStepMaxCount", 3);
    options.AddKey("RotationStopOnFirstHit");
    options.AddBool(false);
    options.AddSInt32("RotationThreads", 2);
    options.AddFloat64("ResponseModifier", 1.0);
    options.AddSInt32("Width", side);
    options.AddSInt32("Height", side);
    return VexluneHost::ListWithBinary(options, "ImageData", pixels.data(), pixels.size());
}

} // namespace

class LiteParameterDamageTest : public LogCapture {
protected:
    ShippedModel mModel{"Detector1.bin"};
};

TEST_F(LiteParameterDamageTest, DamagedListsAnswerACodeAndNeverCrash)
{
    ASSERT_FALSE(mModel.Name().empty());
    const int32_t side = 40;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 6));
    const std::vector<uint8_t> intact = FullRequest(mModel, pixels, side);
    // The list's own entries lie before the pixels; damage goes there.
    const size_t listBytes = intact.size() - pixels.size();

    MORV::VexlunePlugin plugin;
    ASSERT_EQ(Request(plugin, intact).answer, 0);

    const std::set<int32_t> codes = {0, 1, 2, 3, 12, 13, 17, 21};
    std::mt19937 random(20261227);
    for (int32_t round = 0; round < 300; ++round) {
        std::vector<uint8_t> damaged = intact;
        const int32_t kind = round % 4;
        const size_t at = random() % listBytes;
        if (kind == 0) {
            damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        } else if (kind == 1) {
            for (int32_t k = 0; k < 4 && at + k < listBytes; ++k)
                damaged[at + k] = static_cast<uint8_t>(random());
        } else if (kind == 2) {
            damaged.resize(at); // cut short
        } else {
            // A word of all ones: the largest lengths and counts.
            for (int32_t k = 0; k < 4 && at + k < listBytes; ++k)
                damaged[at + k] = 0xFF;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", kind " << kind << ", byte " << at);
        MORV::VexlunePlugin fresh;
        // Every few rounds a fresh object, so that a refused score factor of an
        // earlier round does not shadow the rest.
        MORV::VexlunePlugin& target = round % 8 == 0 ? fresh : plugin;
        const LiteResult r = Request(target, damaged);
        EXPECT_EQ(codes.count(r.answer), 1u) << r.answer;
        if (!r.untouched) {
            ExpectConsistentForms(r);
        }
    }
}
