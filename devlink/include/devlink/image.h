#ifndef DEVLINK_IMAGE_H
#define DEVLINK_IMAGE_H
/*
 * Image overlay objects: BMP and JPEG pictures drawn into a window's video
 * sink. A handle is used by one thread at a time; the draws of one handle
 * are serialised by its renderer.
 */

#include "devlink/devlink.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Picture types. */
enum ImageType {
    IMAGE_BMP = 1, /* uncompressed 24- or 32-bit BMP */
    IMAGE_JPEG = 2 /* baseline or progressive JPEG of 1, 3 or 4 components */
};

/*
 * An object that draws JPEG pictures given with DrawImage into `window`
 * (type IMAGE_JPEG); an object of any other type draws nothing. The two
 * reserved arguments are not read. Returns the handle, or 0.
 */
DEVLINK_API intptr_t CreateImage(uintptr_t window, intptr_t reserved1, intptr_t reserved2, int type);

/*
 * Loads a picture file of `type`. Returns the handle, or 0 when the file
 * cannot be read or is empty, or when a BMP or JPEG file is malformed, of
 * a kind not drawn, or larger than the image size limit. A file of another
 * type is kept and draws nothing.
 */
DEVLINK_API intptr_t LoadImage2(const char* path, int type);

/*
 * Draws a loaded picture into `window`, stretched to the window's size.
 * 1 when it was drawn; 0 for a bad handle, an object not made by
 * LoadImage2, a picture that does not decode, or a window without sink.
 */
DEVLINK_API int Draw(intptr_t handle, uintptr_t window);

/*
 * Decodes the `count` JPEG bytes and draws them into the window given to
 * CreateImage. 1 when drawn; 0 for a bad handle, an object of another type,
 * or bytes that do not decode or exceed the image size limit.
 */
DEVLINK_API int DrawImage(intptr_t handle, const uint8_t* bytes, int count);

/*
 * An object whose renderer is set up for `window` and pictures of width ×
 * height; it draws nothing itself. Returns the handle (released with
 * ReleaseImage), or 0 when the window has no sink of a visible size or a
 * size is below 1.
 */
DEVLINK_API intptr_t CreateRGBImage(uintptr_t window, int width, int height);
/* Does nothing. */
DEVLINK_API void DrawRGBImage(intptr_t handle);

/* Frees the object; the handle is invalid afterwards. Null and unknown handles are ignored. */
DEVLINK_API void ReleaseImage(intptr_t handle);

/*
 * The largest picture, in pixels, that the image objects decode or load;
 * larger ones are refused before memory is allocated for them. 0 or less
 * keeps the current limit (67108864, 8192 × 8192, at start). Returns the
 * limit before the call. Safe from any thread.
 */
DEVLINK_API int64_t DURED_SetImageSizeLimit(int64_t pixels);

#ifdef __cplusplus
}
#endif

#endif
