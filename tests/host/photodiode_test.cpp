// The photodiode square's rule: a corner of the output, and no more than a corner of the image
// where it has to sit on the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/photodiode.h"

namespace {

struct SquareCase {
    const char *name;
    const char *corner;
    int32_t size;
    int32_t outputWidth;
    int32_t outputHeight;
    int32_t imageWidth;
    int32_t imageHeight;
    const char *refusal;  // "" = fits; else a part of the reason
};

void PrintTo(const SquareCase &c, std::ostream *out) {
    *out << c.name;
}

class PhotodiodeSquare : public ::testing::TestWithParam<SquareCase> {};

TEST_P(PhotodiodeSquare, FitsOnlyACornerOfTheOutputAndOfTheImageUnderIt) {
    const SquareCase &c = GetParam();
    const std::string refusal = photodiodeRefusal(c.corner, c.size, c.outputWidth, c.outputHeight,
                                                  c.imageWidth, c.imageHeight);
    if (std::string(c.refusal).empty()) {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PhotodiodeSquare,
    ::testing::Values(
        SquareCase{"BesideTheImage", "top-left", 16, 1024, 768, 640, 480, ""},
        // on the black it may be larger than the image's corner would allow
        SquareCase{"LargeOnTheBlack", "top-right", 190, 1920, 1080, 1024, 768, ""},
        SquareCase{"OverTheImagesCorner", "bottom-right", 64, 800, 600, 800, 600, ""},
        SquareCase{"HalfTheImageExactly", "bottom-left", 300, 800, 600, 800, 600, ""},
        SquareCase{"MoreThanTheImagesCorner", "bottom-left", 301, 1024, 768, 800, 600,
                   "would cover more than the bottom-left corner of the 800x600 image (at most "
                   "300"},
        // too large for the black beside the image: it reaches into the image's corner
        SquareCase{"ReachingIntoTheImagesCorner", "top-left", 200, 1024, 768, 800, 600, ""},
        SquareCase{"TooLargeForTheOutputsCorner", "top-right", 385, 1024, 768, 640, 480,
                   "does not fit the top-right corner of the 1024x768 output (at most 384"},
        SquareCase{"LargerThanTheOutput", "bottom-right", 4096, 1024, 768, 1024, 768,
                   "does not fit the bottom-right corner"},
        SquareCase{"NoneAskedFor", "", 4096, 640, 480, 640, 480, ""}),
    [](const ::testing::TestParamInfo<SquareCase> &info) { return info.param.name; });

// A remote command may change the image: every size the run can show is held to the rule.
TEST(PhotodiodeSquareForModes, TheSmallestImageShownDecides) {
    const std::vector<VbeModeSize> shown = {{640, 480}, {800, 600}, {1024, 768}};
    EXPECT_EQ(photodiodeRefusalForModes("top-left", 240, false, 1024, 768, shown), "");
    EXPECT_NE(photodiodeRefusalForModes("top-left", 241, false, 1024, 768, shown)
                  .find("corner of the 640x480 image"),
              std::string::npos);
    // a window or a switched mode is as large as its image
    EXPECT_NE(photodiodeRefusalForModes("top-left", 241, true, 1920, 1080, shown)
                  .find("corner of the 640x480 output"),
              std::string::npos);
}

}  // namespace
