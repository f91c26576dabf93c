// The fixture of the tests that run the module's features in process: the
// module's log captured, and no face detector alive before or after the test.
#pragma once

#include <gtest/gtest.h>

#include "detection/detector/FaceDetector.h"
#include "host/source/HostLog.h"
#include "tests/plugin/LogCapture.h"

namespace TestSupport {

class NoDetectorLeftTest : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        ASSERT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
        LogCapture::TearDown();
    }

    static void ClearLog() { VexluneHost::HostLog::Instance().Clear(); }
};

} // namespace TestSupport
