#include "LiteTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginHost.h"

namespace LiteTest {

namespace {

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

void LiteParams::String(const char* key, const char* value)
{
    list.AddKey(key);
    list.AddString(value);
}

void LiteParams::Bool(const char* key, bool value)
{
    list.AddKey(key);
    list.AddBool(value);
}

void LiteParams::Binary(const char* key, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mBinaries.emplace_back(key, std::vector<uint8_t>(bytes, bytes + size));
}

std::vector<uint8_t> LiteParams::Bytes() const
{
    const uint8_t* own = static_cast<const uint8_t*>(list.GetData());
    std::vector<uint8_t> bytes(own, own + list.GetDataUsed());
    for (const auto& b : mBinaries) {
        MORV::PropertyList key;
        key.AddKey(b.first.c_str());
        const uint8_t* k = static_cast<const uint8_t*>(key.GetData());
        bytes.insert(bytes.end(), k, k + key.GetDataUsed());
        AppendU32(bytes, MORV::PropertyList::kDefaultBaseTag | MORV::PropertyList::kTypeBinary);
        AppendU32(bytes, static_cast<uint32_t>(b.second.size()));
        bytes.insert(bytes.end(), b.second.begin(), b.second.end());
    }
    return bytes;
}

LiteResult Request(MORV::VexlunePlugin& plugin, const LiteParams& params, PluginHostSuite* hostSuite)
{
    const std::vector<uint8_t> bytes = params.Bytes();
    int marker = 0;
    void* data = &marker;
    int32_t size = -3;
    MORV::PluginHost host(hostSuite);
    LiteResult r;
    r.answer = plugin.DoFeatureAlgorithmRequest(kLite, nullptr, bytes.data(), static_cast<int32_t>(bytes.size()),
                                                &data, &size, &host);
    r.untouched = data == &marker && size == -3;
    if (r.untouched || data == nullptr || size <= 0)
        return r;

    const MORV::PropertyList list(static_cast<const void*>(data), size);
    r.hasFrame = list.HasKey("frame");
    r.hasAllFaces = list.HasKey("AllFaces");
    MORV::PropertyList rects;
    if (r.hasFrame) {
        EXPECT_TRUE(list["frame"]["allRects"].GetNodeContentShallow(rects));
    }
    MORV::PropertyList all;
    EXPECT_TRUE(list["AllFaces"].GetNodeContentShallow(all));
    EXPECT_EQ(rects.GetCount(), all.GetCount());
    EXPECT_EQ(rects.HasKey("rects"), rects.GetCount() > 0);
    for (int32_t i = 0; i < rects.GetCount(); ++i) {
        const MORV::PropertyPointer p = rects[i];
        LiteFace f{};
        const int32_t blx = p["blx"].AsSInt32();
        const int32_t bly = p["bly"].AsSInt32();
        f.box = {blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly};
        f.width = p["width"].AsSInt32();
        f.height = p["height"].AsSInt32();
        f.confidence = p["confidence"].AsFloat64();
        const MORV::PropertyPointer face = all[("Face_" + std::to_string(i)).c_str()];
        EXPECT_TRUE(face.IsValid()) << "Face_" << i;
        const MORV::PropertyPointer norm = face["NormRect"];
        f.norm[0] = norm["blx"].AsFloat64();
        f.norm[1] = norm["bly"].AsFloat64();
        f.norm[2] = norm["trx"].AsFloat64();
        f.norm[3] = norm["try"].AsFloat64();
        f.rotation = face["Rotation"].AsFloat64();
        f.score = face["Score"].AsFloat64();
        r.faces.push_back(f);
    }
    return r;
}

void ExpectConsistentForms(const LiteResult& result)
{
    EXPECT_EQ(result.hasFrame, !result.faces.empty());
    EXPECT_TRUE(result.hasAllFaces);
    for (const LiteFace& f : result.faces) {
        const double W = f.width;
        const double H = f.height;
        const int32_t x1 = f.box.x, y1 = f.box.y, x2 = f.box.x + f.box.width, y2 = f.box.y + f.box.height;
        EXPECT_GE(x1, 0);
        EXPECT_GE(y1, 0);
        EXPECT_LE(x2, f.width);
        EXPECT_LE(y2, f.height);
        EXPECT_EQ(f.norm[0], std::max(x1 / W, 0.0));
        EXPECT_EQ(f.norm[1], 1.0 - std::min(y2 / H, 1.0));
        EXPECT_EQ(f.norm[2], std::min(x2 / W, 1.0));
        EXPECT_EQ(f.norm[3], 1.0 - std::max(y1 / H, 0.0));
        EXPECT_EQ(f.rotation, 0.0);
        EXPECT_EQ(f.score, f.confidence);
    }
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Picture LoadPicture(const std::string& name)
{
    Picture picture;
    const std::vector<uint8_t> bytes = FileBytes(std::string(VEXLUNE_TESTDATA_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    const int32_t rc =
        MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr);
    EXPECT_EQ(rc, 0) << name;
    if (rc != 0)
        return picture;
    picture.width = image.GetWidth();
    picture.height = image.GetHeight();
    const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    picture.pixels.resize(rowBytes * static_cast<size_t>(picture.height));
    for (int32_t y = 0; y < picture.height; ++y) {
        const int32_t memoryRow = image.IsBottomUp() ? picture.height - 1 - y : y;
        std::memcpy(&picture.pixels[rowBytes * static_cast<size_t>(y)], image.GetRow(memoryRow), rowBytes);
    }
    return picture;
}

Picture TurnClockwise(const Picture& picture)
{
    Picture turned;
    turned.width = picture.height;
    turned.height = picture.width;
    turned.pixels.resize(picture.pixels.size());
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const int32_t tx = picture.height - 1 - y;
            const int32_t ty = x;
            std::memcpy(&turned.pixels[(static_cast<size_t>(ty) * turned.width + tx) * 4],
                        &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4], 4);
        }
    return turned;
}

Box TurnClockwise(const Box& box, const Picture& picture)
{
    return {picture.height - (box.y + box.height), box.x, box.height, box.width};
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
        Box b{};
        in >> b.x >> b.y >> b.width >> b.height;
        if (file == name)
            boxes.push_back(b);
    }
    return boxes;
}

double Overlap(const Box& a, const Box& b)
{
    const int32_t x0 = std::max(a.x, b.x);
    const int32_t y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width);
    const int32_t y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return 0.0;
    const double common = double(x1 - x0) * (y1 - y0);
    return common / (double(a.width) * a.height + double(b.width) * b.height - common);
}

ShippedModel::ShippedModel(const std::string& name)
    : mName("lite-" + std::to_string(::getpid()) + "-" + name)
    , mPath(std::string(GetPluginResourceFolder(kLite).c_str()) + mName)
{
    const std::string shipped = std::string(VEXLUNE_MODULE_DIR) + "/" + name;
    if (::symlink(shipped.c_str(), mPath.c_str()) != 0 || ::access(mPath.c_str(), R_OK) != 0) {
        ADD_FAILURE() << "cannot link " << shipped << " as " << mPath;
        mName.clear();
    }
}

ShippedModel::~ShippedModel()
{
    ::unlink(mPath.c_str());
}

} // namespace LiteTest
