/*
 * Turns the plan's chosen values into text in two forms: machine settings and arguments for
 * starting patrev, and remote lines for one that is already running. planCommands collects the
 * display's settings first, keeps a copy of them in displaySettings, and then lets stationSettings
 * add the outputs and the run's files. machinePrefix reads that copy, so it is of use only after
 * planCommands. The lists are appended to and not cleared, so a plan should go through
 * planCommands once.
 */
#include "tools/plan_commands.h"

#include "tools/plan_values.h"

// Built from displaySettings rather than machineSettings, so a measuring line opens no trigger
// output, writes no report and is not ended by --stop-after. Before planCommands has run, it gives
// just "patrev --".
std::string machinePrefix(const Plan &plan) {
    std::string line = "patrev";
    for (const std::string &setting : plan.displaySettings) {
        line += " " + shellWord(setting);
    }
    return line + " --";
}

namespace {

// The folder must not be empty, because back() on an empty string is undefined; both callers test
// for that first. "/data" and "/data/" both lead to "/data/run.record".
std::string inFolder(const std::string &folder, const std::string &name) {
    const bool separated = folder.back() == '/' || folder.back() == '\\';
    return folder + (separated ? "" : "/") + name;
}

// The station's trigger outputs, COM1 and scheduling, and the run's own: its label, its end
// after the standard's number of stimuli, its report and record named from the label and the
// time the line was made.
void stationSettings(Plan &plan) {
    const PlanInput &input = plan.input;
    const PlanStation &station = input.station;
    const struct {
        const char *option;
        const std::string &value;
    } outputs[] = {{"--parport=", station.parport},
                   {"--trigger-serial=", station.triggerSerial},
                   {"--trigger-file=", station.triggerFile},
                   {"--serial=", station.serial}};
    for (const auto &output : outputs) {
        if (!output.value.empty()) {
            plan.machineSettings.push_back(output.option + output.value);
        }
    }
    if (!station.triggerCodes.empty()) {
        plan.machineSettings.push_back("--trigger-codes=" + station.triggerCodes);
    }
    if (station.realtime) {
        plan.machineSettings.push_back("--realtime");
    }
    if (!input.label.empty()) {
        plan.machineSettings.push_back("--label=" + input.label);
    }
    if (input.stopAfter > 0) {
        plan.machineSettings.push_back("--stop-after=" + std::to_string(input.stopAfter));
    }
    // Report and record share this name, so the two files of a run can be matched. An empty label
    // gives "run", and an empty time drops the dash with it. The label is reduced by fileNamePart
    // here, while --label above passes it on as given.
    const std::string name =
        (input.label.empty() ? std::string("run") : fileNamePart(input.label)) +
        (input.now.empty() ? "" : "-" + input.now);
    if (!station.reportFolder.empty()) {
        plan.reportFile = inFolder(station.reportFolder, name + ".report.json");
        plan.machineSettings.push_back("--report=" + plan.reportFile);
    }
    if (!station.recordFolder.empty()) {
        plan.recordFile = inFolder(station.recordFolder, name + ".record");
        plan.machineSettings.push_back("--record=" + plan.recordFile);
    }
}

}  // namespace

void planCommands(Plan &plan) {
    const PlanInput &input = plan.input;
    plan.machineSettings.push_back(plan.native ? "--display-mode=native" : "--display-mode=switch");
    plan.machineSettings.push_back("--display-refresh=" + exactNumber(input.refreshHz));
    if (input.photodiode.given) {
        plan.machineSettings.push_back(
            "--photodiode=" + input.photodiode.corner +
            (input.photodiode.sizeGiven ? "," + std::to_string(input.photodiode.size) : ""));
    }
    // The copy has to be taken at this point: after stationSettings it would also hold the
    // triggers, the label and the run's files, and the measuring lines would carry them.
    plan.displaySettings = plan.machineSettings;
    stationSettings(plan);

    // Option and value become two list elements, unlike the machine settings, which are one
    // "--name=value" string each.
    const auto add = [&plan](const char *option, int value) {
        plan.arguments.push_back(option);
        plan.arguments.push_back(std::to_string(value));
    };
    add("-pattern", plan.pattern);
    add("-mode", plan.mode);
    add("-size", plan.size);
    add("-period", plan.period);
    if (plan.mode == 1) {
        add("-onsetwidth", plan.onsetwidth);
    }
    add("-width", plan.width);
    add("-height", plan.height);

    // Timing before mode, so that a switch to onset/offset finds its lengths already set;
    // the disc as the command line's start-up gives it; width last before draw, which switches
    // the video mode if it changed.
    plan.remoteLines.push_back("size " + std::to_string(plan.size));
    plan.remoteLines.push_back("period " + std::to_string(plan.period));
    if (plan.mode == 1) {
        plan.remoteLines.push_back("onset " + std::to_string(plan.onsetwidth));
    }
    plan.remoteLines.push_back("mode " + std::to_string(plan.mode));
    plan.remoteLines.push_back("pattern " + std::to_string(plan.pattern));
    plan.remoteLines.push_back("fixsize " + std::to_string(plan.fixsize));
    plan.remoteLines.push_back("fixcolor " + std::to_string(plan.fixcolor));
    plan.remoteLines.push_back("width " + std::to_string(plan.width));
    plan.remoteLines.push_back("draw");
}
