// Image overlay exports: objects behind validated handles of their own.

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "control/ExportGuard.h"
#include "core/HandleRegistry.h"
#include "devlink/image.h"
#include "media/ImageObject.h"

namespace devlink {
namespace {

// A function-local static is built on first use, so an export called while other files are still
// initialising their statics finds a constructed registry.
HandleRegistry<ImageObject>& Images()
{
    static HandleRegistry<ImageObject> registry;
    return registry;
}

// Callers hand over an image that is already set up, so a handle never leads to a half-loaded
// object, and a failed load returns 0 before a handle is reserved.
intptr_t Publish(std::shared_ptr<ImageObject> image)
{
    const intptr_t handle = Images().Reserve();
    Images().Insert(handle, std::move(image));
    return handle;
}

}  // namespace
}  // namespace devlink

using namespace devlink;

extern "C" intptr_t CreateImage(uintptr_t window, intptr_t, intptr_t, int type)
{
    return Guarded(0, [&] {
        // A type other than IMAGE_JPEG is not refused but gives Kind::None.
        const auto kind = type == IMAGE_JPEG ? ImageObject::Kind::JpegStream : ImageObject::Kind::None;
        return Publish(std::make_shared<ImageObject>(kind, window));
    });
}

extern "C" intptr_t LoadImage2(const char* path, int type)
{
    if (!path)
        return 0;
    // The return type is spelled out because the lambda returns both the int 0 and an intptr_t,
    // which cannot be deduced together.
    return Guarded(0, [&]() -> intptr_t {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return 0;
        // The extra parentheses stop this line from being parsed as a function declaration.
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.empty())
            return 0;
        auto image = std::make_shared<ImageObject>(ImageObject::Kind::None, 0);
        if (!image->Load(std::move(file), type))
            return 0;
        return Publish(std::move(image));
    });
}

extern "C" int Draw(intptr_t handle, uintptr_t window)
{
    return Guarded(0, [&] {
        // The shared_ptr keeps the image alive through the drawing even if ReleaseImage removes
        // its handle meanwhile.
        const std::shared_ptr<ImageObject> image = Images().Find(handle);
        return image && image->Draw(window) ? 1 : 0;
    });
}

extern "C" int DrawImage(intptr_t handle, const uint8_t* bytes, int count)
{
    // Checked before the cast, since size_t(-1) would be a huge length.
    if (count <= 0)
        return 0;
    return Guarded(0, [&] {
        const std::shared_ptr<ImageObject> image = Images().Find(handle);
        return image && image->DrawImage(bytes, size_t(count)) ? 1 : 0;
    });
}

extern "C" intptr_t CreateRGBImage(uintptr_t window, int width, int height)
{
    return Guarded(0, [&]() -> intptr_t {
        auto image = std::make_shared<ImageObject>(ImageObject::Kind::Rgb, window);
        if (!image->CreateRgbSurfaces(width, height))
            return 0;
        return Publish(std::move(image));
    });
}

extern "C" void DrawRGBImage(intptr_t) {}

extern "C" void ReleaseImage(intptr_t handle)
{
    Images().Remove(handle);
}

extern "C" int64_t DURED_SetImageSizeLimit(int64_t pixels)
{
    return ImageObject::SetSizeLimit(pixels);
}
