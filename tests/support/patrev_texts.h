// patrev's console texts as its users read them, written out once for every test that expects
// them.
#ifndef TESTS_SUPPORT_PATREV_TEXTS_H
#define TESTS_SUPPORT_PATREV_TEXTS_H

inline const char PatrevUsageText[] =
    "\nUsage:\n"
    "patrev  [-pattern n] [-mode n] [-size n] [-period n] [-onsetwidth n] [-width n] [-height n] "
    "[-help]\n\n"
    "-pattern n      0 Luminance    (white flashes)\n"
    "                1 Checkerboard (default)\n"
    "                2 Vertical bars, 3 Horizontal bars\n"
    "                4 Windmill, 5 Windmill (full screen)\n"
    "                6 Dartboard, 7 Dartboard (full screen)\n"
    "-mode n         0 = reversal (default), 1 = pattern onset/offset\n"
    "-size n         pattern size (60 default)\n"
    "-period n       period time of the stimulation\n"
    "                1/stimulation frequency in frames, default = 100\n"
    "-onsetwidth n   width of the pattern onset in frames, default = 10\n"
    "                (has no effect during pattern reversal)\n"
    "-width  n       horizontal resolution (default = 1024)\n"
    "-height n       vertical resolution (default = 768)\n"
    "-help           this message\n";

#endif
