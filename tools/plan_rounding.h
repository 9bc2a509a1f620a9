// Angles and durations to whole pixels and whole frames.
#ifndef TOOLS_PLAN_ROUNDING_H
#define TOOLS_PLAN_ROUNDING_H

double subtendedArcmin(double lengthMm, double distanceMm);
// The angle at the eye of a length centred on the line of sight: 2 atan(l / 2d), exact.

int closestPixels(double targetArcmin, double pitchMm, double distanceMm);
// The whole number of pixels (0 included) whose subtended angle is closest to the target; on
// an exact tie the larger.

int leastWorsePixels(double targetArcmin, double pitchHorizontalMm, double pitchVerticalMm,
                     double distanceMm);
// The whole number of pixels (0 included) whose worse axis deviates least from the target; on
// an exact tie the larger. With square pixels, closestPixels.

int closestFramesForRate(double ratePerSecond, double refreshHz);
// The whole number of frames per phase (at least 1) whose rate, refresh / frames, is closest
// to the target; on an exact tie the larger. 0 when the phase would be under half a frame.

int closestFramesForDuration(double milliseconds, double refreshHz);
// The whole number of frames whose duration is closest to the target; 0 included.

#endif
