// The planner's values as text: numbers read whole and checked, written back exactly, and the
// limits that keep every figure finite.
#ifndef TOOLS_PLAN_VALUES_H
#define TOOLS_PLAN_VALUES_H

#include <cstddef>
#include <string>

const double Pi = 3.14159265358979323846;
const double ArcminPerRadian = 180.0 * 60.0 / Pi;
const double HalfTurnArcmin = 180.0 * 60.0;
// Whole numbers beyond this are reported as they are, never converted to int.
const double LargestCount = 1e6;
const double Epsilon = 1e-9;
// Bounds that keep every figure the planner works out finite.
const double LargestCm = 10000.0;
const double LargestRate = 1000.0;
const double LargestMs = 1e6;
const double LargestTolerance = 1000.0;
const double LargestCd = 100000.0;
const int LargestDisplayPixels = 32767;
const int LargestPhotodiode = 4096;
const size_t LargestMonitorFile = 65536;
const size_t LongestName = 200;

std::string formatNumber(double value, const char *format);
std::string exactNumber(double value);
// The shortest text that reads back as the same number, so that a saved file plans the same.
std::string pixels(int width, int height);

bool readNumber(const std::string &text, double &value);
// A plain decimal number, the whole text: no hex, no inf or nan, no blanks.
bool readBounded(const std::string &what, const std::string &text, double most, bool zeroAllowed,
                 double &value, std::string &error);
// A number in (0, most], or [0, most] where zero is allowed.
bool readWhole(const std::string &text, int least, int most, int &value);
bool readPixels(const std::string &text, int &width, int &height);
bool readDate(const std::string &text);
bool readName(const std::string &what, const std::string &text, std::string &name,
              std::string &error);

bool readTriggerCodes(const std::string &text);
// ON,OFF or ON,OFF,MS as patrev's --trigger-codes takes them.
std::string shellWord(const std::string &word);
// The word as a POSIX shell reads it back: quoted when it holds anything but safe characters.
std::string fileNamePart(const std::string &text);
// Text made safe for a file name: letters, digits and UTF-8 kept, the rest as "_".

bool fits(int width, int height, int displayWidth, int displayHeight);
std::string fittingNames(int displayWidth, int displayHeight);
// patrev's resolutions that fit on the display, "640x480, 800x600, ...".

#endif
