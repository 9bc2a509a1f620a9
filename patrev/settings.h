// The stimulus settings record, its defaults, the command line and the usage text.
#ifndef PATREV_SETTINGS_H
#define PATREV_SETTINGS_H

#include <stdint.h>

struct PatternSetup {
    int16_t width;
    int16_t height;
    int16_t pattern;
    int16_t size;
    int16_t mode;
    int16_t fixsize;
    int16_t fixcolor;
    int16_t period;
    int16_t onsetwidth;
    int16_t redraw;
};

// Values of PatternSetup::redraw; 1 is never set.
const int16_t RedrawNone = 0;
const int16_t RedrawFixation = 2;
const int16_t RedrawFull = 3;

void setDefaults(PatternSetup &setup);
// Fills the record with the start values (1024 x 768, checkerboard, size 45, ...).

int16_t matchOption(const char *argument, const char *option, int16_t minimumLength,
                    int16_t &index);
// 1 and index advanced by one when argument is a long enough prefix of option; else 0.

void parseCommandLine(int16_t argc, char **argv, PatternSetup &setup);
// Applies the options to the record, then the value checks; any error ends the program
// through printUsage (status 1).

[[noreturn]] void printUsage();
// Prints the usage text and ends the program with status 1. Restores nothing.

int patrevMain(int argc, char **argv);
// The program entry: resets every module to its start state, reads the command line and runs
// the program. Never returns; the process ends through exitProgram.

#endif
