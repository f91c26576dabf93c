/*
 * Turns one BGRA picture into the rgb8 canvas that a face search reads. Load passes the pixels
 * through a chain of stages: a copy of the source, an optional reduction, then padding or
 * rotation, and a flipped view when the source is bottom-up. Each stage is a shared image that
 * carries its own budget charge, and the release function handed to the caller follows the newest
 * one. Padding and rotation share one resampling step driven by mMatrix, which maps canvas to
 * picture, so the same matrix later brings found faces back. Load reports its errors in members.
 */
#include "MORVPlugin/Vexlune/source/ImageLoader.h"

#include <cmath>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <type_traits>

#include <boost/bind/bind.hpp>
#include <boost/gil/extension/numeric/resample.hpp>
#include <boost/gil/extension/numeric/sampler.hpp>

#include "MORVFoundation/public/MorvError.h"
#include "MORVPlugin/Vexlune/source/AngleMemoryPlan.h"
#include "MORVPlugin/Vexlune/source/DebugFolder.h"

namespace MORV {

namespace {

namespace gil = boost::gil;

// One stage of the preparation: interleaved three bytes per pixel.
using StageImage = gil::rgb8_image_t;
using StagePtr = std::shared_ptr<StageImage>;

static_assert(std::is_same<gil::dynamic_y_step_type<gil::rgb8c_view_t>::type, gil::rgb8c_view_t>::value,
              "a flipped view is still an rgb8 view");

// A release function that frees the stage when called (or when it is itself
// destroyed without being called).
boost::function<void()> FreeOnCall(StagePtr stage)
{
    return [stage]() mutable { stage.reset(); };
}

// Makes the next stage current: the previous one is freed through release.
void NextStage(StagePtr& current, StagePtr next, boost::function<void()>& release)
{
    // The next stage was made from current before this call, so both exist and are charged at this
    // point. The old pixels go when current, their last owner, is overwritten below.
    release();
    release = FreeOnCall(next);
    current = std::move(next);
}

// A stage of width x height, charged on the budget (when there is one)
// until it is freed.
StagePtr MakeStage(int32_t width, int32_t height, RequestMemoryBudget* budget)
{
    // The charge comes first, so a refusal throws before any pixels are allocated. The deleter
    // holds the charge, which ties the refund to the freeing of the stage: whoever drops the last
    // StagePtr gives the bytes back.
    std::shared_ptr<BudgetCharge> charge = ChargeOrThrow(budget, StageBytes(width, height));
    return StagePtr(new StageImage(width, height), [charge](StageImage* stage) { delete stage; });
}

StagePtr ResampleStage(const StagePtr& current, int32_t width, int32_t height, const DetectionUtils::AffineMatrix& m,
                       RequestMemoryBudget* budget)
{
    StagePtr next = MakeStage(width, height, budget);
    gil::fill_pixels(gil::view(*next), gil::rgb8_pixel_t(0, 0, 0));
    const gil::rgb8c_view_t src = gil::const_view(*current);
    // The matrix takes canvas positions to source positions. Points outside the source are clamped
    // to its edge, which repeats the edge pixels over the new area.
    gil::resample_pixels(src, gil::view(*next), MirrorClampMapping(src.dimensions(), m, false), gil::bilinear_sampler());
    return next;
}

// Multiplies the three bytes of a pixel by factor, truncating.
void Fade(gil::rgb8_pixel_t& p, float factor)
{
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(static_cast<float>(p[c]) * factor);
}

// The border of a padded image fades to black over a quarter of each side.
void FadeBorder(const gil::rgb8_view_t& v)
{
    const int32_t w = static_cast<int32_t>(v.width());
    const int32_t h = static_cast<int32_t>(v.height());
    // The factor climbs from 0 at the edge: with h = 8 the span is 2, so rows 0 and 7 turn black
    // and rows 1 and 6 keep half. Columns are faded in a second pass, so a corner pixel is
    // multiplied by both factors.
    const float rowSpan = static_cast<float>(h) * 0.25f;
    for (int32_t y = 0; static_cast<float>(y) < rowSpan; ++y) {
        const float factor = static_cast<float>(y) / rowSpan;
        gil::rgb8_view_t::x_iterator top = v.row_begin(y);
        gil::rgb8_view_t::x_iterator bottom = v.row_begin(h - 1 - y);
        for (int32_t x = 0; x < w; ++x)
            Fade(top[x], factor);
        for (int32_t x = 0; x < w; ++x)
            Fade(bottom[x], factor);
    }
    const float columnSpan = static_cast<float>(w) * 0.25f;
    for (int32_t x = 0; static_cast<float>(x) < columnSpan; ++x) {
        const float factor = static_cast<float>(x) / columnSpan;
        for (int32_t y = 0; y < h; ++y) {
            gil::rgb8_view_t::x_iterator row = v.row_begin(y);
            Fade(row[x], factor);
            Fade(row[w - 1 - x], factor);
        }
    }
}

UTF8String RotatedImageName(double angle)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << angle * 360.0 / (2.0 * M_PI);
    return UTF8String("rotatedImage_") + UTF8String(text.str()) + UTF8String(".jpg");
}

} // namespace

MirrorClampMapping::MirrorClampMapping(const gil::point<std::ptrdiff_t>& sourceSize,
                                       const DetectionUtils::AffineMatrix& matrix, bool mirror)
    : mWidth(static_cast<double>(sourceSize.x)),
      mHeight(static_cast<double>(sourceSize.y)),
      mMatrix(matrix),
      mMirror(mirror)
{
}

gil::point<double> MirrorClampMapping::operator()(double x, double y) const
{
    const double sx = mMatrix.a * x + mMatrix.c * y + mMatrix.e;
    const double sy = mMatrix.b * x + mMatrix.d * y + mMatrix.f;
    return gil::point<double>(Fold(sx, mWidth), Fold(sy, mHeight));
}

double MirrorClampMapping::Fold(double v, double size) const
{
    if (mMirror) {
        // For a side of 4, v = 5 gives a = 5 and k = 1, an odd fold, so the result is 8 - 6 = 2; v
        // = 4 gives 3, which repeats the edge pixel.
        const double a = std::fabs(v);
        const double k = std::trunc(a / size);
        if (std::fmod(k, 2.0) == 0.0)
            return a - k * size;
        return (k + 1.0) * size - (a + 1.0);
    }
    if (v < 0.0)
        return 0.0;
    if (v >= size)
        return size - 1.0;
    return v;
}

static double MaxRotatedPixels(int32_t width, int32_t height)
{
    return ImageLoader::kMaxRotatedGrowth * static_cast<double>(width) * static_cast<double>(height) +
           ImageLoader::kRotatedPixelAllowance;
}

// Makes the same test as Load, which applies it to the picture after scaling, so the sizes passed
// here have to be the scaled ones for the answers to agree. An angle of 0 passes because Load does
// not turn it.
bool ImageLoader::TurnsWithinBound(int32_t w, int32_t h, double angle)
{
    double boxW = 0.0;
    double boxH = 0.0;
    TurnedBoxSize(w, h, angle, boxW, boxH);
    return angle == 0.0 || boxW * boxH <= MaxRotatedPixels(w, h);
}

ImageLoader::ImageLoader(const ImageBGRA32* source, bool scaleImage, bool padImage, int32_t preferredWidth,
                         int32_t preferredHeight, bool keepImage)
    : mSource(source),
      mScaleImage(scaleImage),
      mPadImage(padImage),
      mPreferredWidth(preferredWidth),
      mPreferredHeight(preferredHeight),
      mScale(1.0f),
      mError(0),
      mMatrix(),
      mKeepImage(keepImage),
      mDebugOutput(false)
{
}

// The engine's arguments fill the places around the fixed angle. The function holds a bare pointer
// to this loader, so the loader must outlive it, and calls for different angles overwrite the same
// matrix and kept image.
FaceLoaderFunction ImageLoader::LoaderFunction(double angle)
{
    using namespace boost::placeholders;
    return boost::bind(&ImageLoader::Load, this, _1, _2, _3, angle, _4, _5);
}

bool ImageLoader::Load(int32_t /*imageIndex*/, uint32_t preferredWidth, uint32_t preferredHeight, double angle,
                       DetectionUtils::AnyImageView& out, boost::function<void()>& release)
{
    mMatrix = DetectionUtils::AffineMatrix();
    out = DetectionUtils::AnyImageView();
    release.clear();
    mRotatedPixelsNeeded = 0.0;
    mOverBudget = false;
    DropImage();
    if (mSource == nullptr || mSource->GetPixels() == nullptr || mSource->GetWidth() < 1 ||
        mSource->GetHeight() < 1 || !std::isfinite(angle)) {
        mError = 2;
        return true;
    }
    try {
        // 1. The source's blue, green and red bytes, rows in memory order.
        const int32_t W = mSource->GetWidth();
        const int32_t H = mSource->GetHeight();
        StagePtr current = MakeStage(W, H, mBudget);
        {
            const gil::rgb8_view_t v = gil::view(*current);
            for (int32_t y = 0; y < H; ++y) {
                const uint8_t* in = mSource->GetRow(y);
                gil::rgb8_view_t::x_iterator row = v.row_begin(y);
                for (int32_t x = 0; x < W; ++x)
                    row[x] = gil::rgb8_pixel_t(in[4 * x], in[4 * x + 1], in[4 * x + 2]);
            }
        }
        release = FreeOnCall(current);

        // 2. The target size: our own preferred size, else the model's.
        int64_t tw = preferredWidth;
        int64_t th = preferredHeight;
        if (mPreferredWidth >= 1 && mPreferredHeight >= 1) {
            tw = mPreferredWidth;
            th = mPreferredHeight;
        }
        // The picture must exceed the target on both sides: 800 x 500 against 640 x 640 stays as
        // it is. Passing this test also shows that tw and th fit in 32 bits, as the casts below
        // need.
        mScaleImage = mScaleImage && tw >= 1 && th >= 1 && W > tw && H > th;

        // 3. Scaling down to the target size, the aspect kept.
        if (mScaleImage) {
            float f = 0.0f;
            int32_t newWidth = 0;
            int32_t newHeight = 0;
            // Only the longer side is brought to its target: 4000 x 3000 against 640 x 640 gives f
            // = 6.25 and 640 x 480. With a target that is not square, the other side may stay
            // above its own limit.
            if (W > H) {
                f = static_cast<float>(W) / static_cast<float>(tw);
                newWidth = static_cast<int32_t>(tw);
                newHeight = static_cast<int32_t>(std::trunc(static_cast<float>(H) / f));
            } else {
                f = static_cast<float>(H) / static_cast<float>(th);
                newWidth = static_cast<int32_t>(std::trunc(static_cast<float>(W) / f));
                newHeight = static_cast<int32_t>(th);
            }
            // A very flat image keeps at least one row or column.
            newWidth = std::max(newWidth, 1);
            newHeight = std::max(newHeight, 1);
            mScale = f;
            StagePtr next = MakeStage(newWidth, newHeight, mBudget);
            gil::fill_pixels(gil::view(*next), gil::rgb8_pixel_t(0, 0, 0));
            gil::resample_subimage(gil::const_view(*current), gil::view(*next), 0.0, 0.0, static_cast<double>(W),
                                   static_cast<double>(H), 0.0, gil::bilinear_sampler());
            NextStage(current, std::move(next), release);
            if (mDebugOutput)
                WriteDebugImage("scaledImage.jpg", gil::const_view(*current));
        }

        // 4.
        const int32_t w = static_cast<int32_t>(current->width());
        const int32_t h = static_cast<int32_t>(current->height());
        // Kept because current may be replaced by a padded or turned canvas, while the flip in
        // step 7 still needs the height of the picture itself.
        const int32_t scaledHeight = h;

        if (angle == 0.0 && mPadImage) {
            // 5. Half as large again, the border repeating the edges and
            // fading to black.
            const CanvasSize padded = PaddedCanvasSize(w, h);
            const int32_t nW = padded.width;
            const int32_t nH = padded.height;
            // Negative because the matrix runs from canvas to picture: for w = 100 and nW = 150,
            // tx is -25 and canvas column 25 reads picture column 0.
            const int32_t tx = -((nW - w) >> 1);
            const int32_t ty = -((nH - h) >> 1);
            mMatrix = DetectionUtils::AffineMatrix(1.0, 0.0, 0.0, 1.0, tx, ty);
            NextStage(current, ResampleStage(current, nW, nH, mMatrix, mBudget), release);
            FadeBorder(gil::view(*current));
            if (mDebugOutput)
                WriteDebugImage("paddedImage.jpg", gil::const_view(*current));
        } else if (angle != 0.0) {
            // 6. Rotated into its bounding box about the centres.
            const double s = std::sin(angle);
            const double c = std::cos(angle);
            const double dw = static_cast<double>(w);
            const double dh = static_cast<double>(h);
            double boxW = 0.0;
            double boxH = 0.0;
            TurnedBoxSize(w, h, angle, boxW, boxH);
            if (boxW * boxH > MaxRotatedPixels(w, h)) {
                // A thin image turned steeply would need a canvas many times
                // its own size.
                out = DetectionUtils::AnyImageView();
                release();
                release.clear();
                // Shares its code with a real lack of memory; the pixel count set next, above 0,
                // is what lets IsOverRotatedBound tell the two apart.
                mError = kMorvOutOfMemory;
                mRotatedPixelsNeeded = boxW * boxH;
                mRotatedPixelBound = MaxRotatedPixels(w, h);
                return true;
            }
            const int32_t nW = static_cast<int32_t>(boxW);
            const int32_t nH = static_cast<int32_t>(boxH);
            const double hw = static_cast<double>(nW) / 2.0;
            const double hh = static_cast<double>(nH) / 2.0;
            // The last two terms make the canvas centre land on the picture centre. For 40 x 20
            // pixels in a 20 x 40 box at a quarter turn, s = 1 and c = 0 give e = 40 and f = 0, so
            // the canvas centre (10, 20) maps to (20, 10).
            mMatrix = DetectionUtils::AffineMatrix(c, s, -s, c, dw / 2.0 - c * hw + s * hh, dh / 2.0 - s * hw - c * hh);
            NextStage(current, ResampleStage(current, nW, nH, mMatrix, mBudget), release);
            if (mDebugOutput)
                WriteDebugImage(RotatedImageName(angle), gil::const_view(*current));
        }

        // 7. Bottom-up sources are handed out upright; the matrix then counts
        // rows from the top of the picture on both sides.
        gil::rgb8c_view_t v = gil::const_view(*current);
        if (mSource->IsBottomUp()) {
            v = gil::flipped_up_down_view(v);
            const double hf = static_cast<double>(current->height());
            const DetectionUtils::AffineMatrix m = mMatrix;
            // Rows are now counted from the other end on both sides, so y is replaced by hf - y
            // and the resulting row is subtracted from scaledHeight. With hf = 150, scaledHeight =
            // 100 and a padding of 25 rows, f = -25 becomes 100 - (150 - 25) = -25: even padding
            // is unchanged.
            mMatrix = DetectionUtils::AffineMatrix(m.a, -m.b, -m.c, m.d, m.c * hf + m.e,
                                                   static_cast<double>(scaledHeight) - (m.d * hf + m.f));
        }

        // The search's integral tables of the canvas are charged as long as
        // the canvas is held.
        const int32_t vw = static_cast<int32_t>(v.width());
        const int32_t vh = static_cast<int32_t>(v.height());
        {
            // If this charge is refused, release still holds the canvas from the step before and
            // the handler clears it. Once granted, the new release function drops the canvas and
            // this charge together.
            std::shared_ptr<BudgetCharge> tables = ChargeOrThrow(mBudget, IntegralTableBytes(vw, vh));
            release = [current, tables]() mutable {
                current.reset();
                tables.reset();
            };
        }

        // 9. The BGRA copy of what the detector sees.
        if (mKeepImage) {
            // The copy has its own charge, held in a member and not in release, so the caller can
            // free the canvas and still read the image until DropImage or the next Load.
            mKeptCharge = ChargeOrThrow(mBudget, KeptImageBytes(vw, vh));
            if (!mImage.Resize(vw, vh))
                throw std::bad_alloc();
            for (int32_t y = 0; y < vh; ++y) {
                uint8_t* row = mImage.GetRow(y);
                gil::rgb8c_view_t::x_iterator in = v.row_begin(y);
                for (int32_t x = 0; x < vw; ++x) {
                    row[4 * x + 0] = in[x][0];
                    row[4 * x + 1] = in[x][1];
                    row[4 * x + 2] = in[x][2];
                    row[4 * x + 3] = 255;
                }
            }
            if (mDebugOutput)
                WriteDebugImage("resultImage.jpg", v);
        }

        // 8. As the rgb8 member: the detector's red carries the blue byte.
        out = DetectionUtils::AnyImageView(v);
    } catch (const std::bad_alloc&) {
        out = DetectionUtils::AnyImageView();
        release.clear();
        mError = kMorvOutOfMemory;
    } catch (const BudgetExceeded&) {
        // BudgetExceeded is not a bad_alloc, so without this handler it would end as error 1.
        // mOverBudget tells a refused charge from a failed allocation, since both give the same
        // error.
        out = DetectionUtils::AnyImageView();
        release.clear();
        DropImage();
        mError = kMorvOutOfMemory;
        mOverBudget = true;
    } catch (...) {
        out = DetectionUtils::AnyImageView();
        release.clear();
        mError = 1;
    }
    return true;
}

void ImageLoader::DropImage()
{
    mImage.Release();
    mKeptCharge.reset();
}

} // namespace MORV
