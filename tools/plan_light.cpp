/*
 * Turns rows of the display into delays, taking a frame to be drawn evenly from top to bottom over
 * one refresh period, so the middle row comes half a frame after the trigger.
 */
#include "tools/plan_light.h"

void planLight(Plan &plan) {
    PlanLight &light = plan.light;
    const double rows = plan.outputHeight;
    light.frameMs = 1000.0 / plan.input.refreshHz;
    // With 1080 rows, an image 768 high starting at row 156 has its centre at row 540: 8.33 ms at
    // 60 Hz.
    light.imageCentreMs = (plan.imageTop + plan.height / 2.0) / rows * light.frameMs;
    const PlanPhotodiode &photodiode = plan.input.photodiode;
    if (!photodiode.given) {
        return;
    }
    light.photodiode = true;
    const int size = photodiode.size;
    // The square lies on the image unless a margin, left or top, is wide enough to hold it.
    light.photodiodeOnImage = plan.imageLeft < size && plan.imageTop < size;
    const bool top = photodiode.corner.compare(0, 3, "top") == 0;
    if (light.photodiodeOnImage) {
        light.photodiodeTop = top ? plan.imageTop : plan.imageTop + plan.height - size;
    } else {
        light.photodiodeTop = top ? 0 : plan.outputHeight - size;
    }
    light.photodiodeMs = (light.photodiodeTop + size / 2.0) / rows * light.frameMs;
}
