// patrev for a desktop PC: the machine settings, then the unmodified program.
#include <stdio.h>

#include <vector>

#include "patrev/settings.h"
#include "patrev_version.h"
#include "platform/desktop/host.h"
#include "platform/desktop/process.h"
#include "platform/desktop/stimulus_count.h"

int main(int argc, char **argv) {
    processPrepare();
    HostSettings settings;
    HostOptionResult options = parseHostOptions(argc, argv, settings);
    if (!options.ok) {
        fprintf(stderr, "patrev: %s\n", options.error.c_str());
        return 1;
    }
    if (options.version) {
        fputs("patrev " PATREV_VERSION "\n", stdout);
        return 0;
    }
    if (options.help) {
        fputs(hostHelpText(), stdout);
        return 0;
    }
    std::vector<char *> arguments;
    arguments.push_back(argv[0]);
    for (int i = options.programArgumentsStart; i < argc; ++i) {
        arguments.push_back(argv[i]);
        settings.programArguments.push_back(argv[i]);
    }
    hostStart(settings);
    arguments.push_back(nullptr);
    // The program's own parse, on a record of its own: for the report. Bad arguments end here
    // as they would in the program, with its usage text and status.
    PatternSetup start;
    setDefaults(start);
    parseCommandLine(static_cast<int16_t>(arguments.size() - 1), arguments.data(), start);
    hostStimulusAtStart({{"width", start.width},
                         {"height", start.height},
                         {"pattern", start.pattern},
                         {"size", start.size},
                         {"mode", start.mode},
                         {"fixsize", start.fixsize},
                         {"fixcolor", start.fixcolor},
                         {"period", start.period},
                         {"onsetwidth", start.onsetwidth}});
    stimulusCountTiming(start.mode, start.period, start.onsetwidth);
    int status = patrevMain(static_cast<int>(arguments.size()) - 1, arguments.data());
    hostFinish(status);
}
