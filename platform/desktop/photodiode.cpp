// The photodiode square may take a corner of the output, or of the image where the image
// reaches that corner, never more: the stimulus it sits on must stay whole enough to be the
// stimulus, and the fixation disc at the centre is never under it.
#include "platform/desktop/photodiode.h"

#include "platform/text/text_format.h"

std::string photodiodeRefusal(const std::string &corner, int32_t size, int32_t outputWidth,
                              int32_t outputHeight, int32_t imageWidth, int32_t imageHeight) {
    if (corner.empty() || size <= 0) {
        return std::string();
    }
    int32_t most = (outputWidth < outputHeight ? outputWidth : outputHeight) / 2;
    if (size > most) {
        return textFormat(
            "the %d-pixel photodiode square does not fit the %s corner of the %dx%d output "
            "(at most %d pixels, half its shorter side)",
            size, corner.c_str(), outputWidth, outputHeight, most);
    }
    const bool right = corner.find("right") != std::string::npos;
    const bool bottom = corner.find("bottom") != std::string::npos;
    const Placement image = centreImage(imageWidth, imageHeight, outputWidth, outputHeight);
    const int32_t x = right ? outputWidth - size : 0;
    const int32_t y = bottom ? outputHeight - size : 0;
    const bool beside = x + size <= image.x || x >= image.x + imageWidth || y + size <= image.y ||
                        y >= image.y + imageHeight;
    most = (imageWidth < imageHeight ? imageWidth : imageHeight) / 2;
    if (!beside && size > most) {
        return textFormat(
            "the %d-pixel photodiode square would cover more than the %s corner of the %dx%d "
            "image (at most %d pixels there, half its shorter side)",
            size, corner.c_str(), imageWidth, imageHeight, most);
    }
    return std::string();
}

std::string photodiodeRefusalForModes(const std::string &corner, int32_t size, bool outputIsImage,
                                      int32_t outputWidth, int32_t outputHeight,
                                      const std::vector<VbeModeSize> &images) {
    for (const VbeModeSize &image : images) {
        std::string refusal = photodiodeRefusal(
            corner, size, outputIsImage ? image.width : outputWidth,
            outputIsImage ? image.height : outputHeight, image.width, image.height);
        if (!refusal.empty()) {
            return refusal;
        }
    }
    return std::string();
}
