/*
 * Converts between a monitor file's text and a PlanMonitor; opening and saving the file is left to
 * the caller. The text is a version line followed by "key value" lines, with blank lines and #
 * comments allowed. readMonitorText parses line by line, stops at the first error and then checks
 * the rules that span several entries. For saving, monitorOf picks from the input what a file
 * keeps and monitorText writes it out. Reader and writer must change together, because the reader
 * refuses a key it does not know.
 */
#include "tools/plan_monitor.h"

#include <vector>

#include "tools/plan_options.h"
#include "tools/plan_values.h"

// The monitor is reset first, so nothing from an earlier read remains. On failure it can still
// hold the entries read so far, including the refused one, so use it only when the result is true.
bool readMonitorText(const std::string &text, const std::string &file, PlanMonitor &monitor,
                     std::string &error) {
    monitor = PlanMonitor();
    // These two run in parallel: seenOn[k] is the line on which seen[k] first stood, for the
    // message about a repeated key.
    std::vector<std::string> seen;
    std::vector<int> seenOn;
    size_t start = 0;
    int number = 0;
    bool widthCm = false;
    bool heightCm = false;
    // The test on number lets an empty text through once, so that it is reported as not being a
    // monitor file rather than as lacking width-cm. A line end at the close of the text does not
    // start another line.
    while (start < text.size() || number == 0) {
        ++number;
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // Files saved with CR LF line ends are accepted; otherwise the CR would become part of
        // each value.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string at = "monitor file " + file + ", line " + std::to_string(number) + ": ";
        if (line.find('\0') != std::string::npos) {
            error = at + "not text";
            return false;
        }
        if (number == 1) {
            const std::string magic = "patrev-monitor ";
            int version = 0;
            // The order of the two tests matters: substr throws when the line is shorter than the
            // magic, so it may run only after the prefix has matched.
            if (line.compare(0, magic.size(), magic) != 0 ||
                !readWhole(line.substr(magic.size()), 1, 999999, version)) {
                error = at + "not a monitor file (its first line is \"patrev-monitor " +
                        std::to_string(PlanMonitorVersion) + "\")";
                return false;
            }
            // Older versions are read as well. The version is not looked at again, so a file
            // marked version 1 may also hold the station's entries.
            if (version > PlanMonitorVersion) {
                error = at + "version " + std::to_string(version) +
                        " is newer than this patrev-plan reads (" +
                        std::to_string(PlanMonitorVersion) + ")";
                return false;
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first space separates, so a value may contain spaces itself: "name Room 2 left"
        // gives "Room 2 left". A line without a space is a key with an empty value, and an
        // indented line has an empty key, which ends up as an unknown entry.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        // A repeated key is an error, so a later line cannot silently replace an earlier value.
        for (size_t k = 0; k < seen.size(); ++k) {
            if (seen[k] == key) {
                error = at + key + " again (first on line " + std::to_string(seenOn[k]) + ")";
                return false;
            }
        }
        seen.push_back(key);
        seenOn.push_back(number);
        std::string problem;
        bool good = true;
        if (key == "name") {
            good = readName(key, value, monitor.name, problem);
        } else if (key == "display" || key == "resolution") {
            int &width = key == "display" ? monitor.displayWidth : monitor.resolutionWidth;
            int &height = key == "display" ? monitor.displayHeight : monitor.resolutionHeight;
            // A panel may have any size that readPixels accepts, but a resolution must also be one
            // that patrev can show. The second test relies on width and height having just been
            // read.
            good = readPixels(value, width, height) &&
                   (key == "display" || planResolutionKnown(width, height));
            if (!good) {
                problem = key + " wants " +
                          (key == "display" ? std::string("WxH") : "one of patrev's resolutions");
                problem += ", not \"" + value + "\"";
            }
        } else if (key == "width-cm" || key == "height-cm" || key == "distance-cm") {
            double &field = key == "width-cm"    ? monitor.widthCm
                            : key == "height-cm" ? monitor.heightCm
                                                 : monitor.distanceCm;
            good = readBounded(key, value, LargestCm, false, field, problem);
            // These flags record that the entry was present; both are required once the whole text
            // has been read.
            widthCm = widthCm || key == "width-cm";
            heightCm = heightCm || key == "height-cm";
        } else if (key == "display-refresh") {
            // readBounded is given only the upper limit, so the lower one is tested here. If that
            // test fails, problem is still empty, which is how the next step knows that it has to
            // supply the message.
            good = readBounded(key, value, PlanMostRefreshHz, false, monitor.refreshHz, problem) &&
                   monitor.refreshHz >= PlanLeastRefreshHz;
            if (!good && problem.empty()) {
                problem = key + " must be at least 1, not ";
                problem += value;
            }
        } else if (key == "white-cd" || key == "black-cd" || key == "blank-cd") {
            PlanLuminance &luminance = key == "white-cd"   ? monitor.white
                                       : key == "black-cd" ? monitor.black
                                                           : monitor.blank;
            // The value is a number, a space and the day of measurement. Without a space, gap is
            // npos: the whole value is read as the number and the date stays empty.
            const size_t gap = value.find(' ');
            const std::string date = gap == std::string::npos ? "" : value.substr(gap + 1);
            good = readBounded(key, value.substr(0, gap), LargestCd, key != "white-cd",
                               luminance.cd, problem);
            if (good && !readDate(date)) {
                problem = key + " wants its date after the value, as YYYY-MM-DD, not \"";
                problem += date + "\"";
                good = false;
            }
            luminance.given = true;
            luminance.date = date;
        } else if (key == "parport" || key == "trigger-serial" || key == "trigger-file" ||
                   key == "serial" || key == "report-folder" || key == "record-folder") {
            PlanStation &station = monitor.station;
            // These entries are read like the name, and their form is not checked here, unlike
            // that of trigger-codes below.
            std::string &field = key == "parport"          ? station.parport
                                 : key == "trigger-serial" ? station.triggerSerial
                                 : key == "trigger-file"   ? station.triggerFile
                                 : key == "serial"         ? station.serial
                                 : key == "report-folder"  ? station.reportFolder
                                                           : station.recordFolder;
            good = readName(key, value, field, problem);
        } else if (key == "trigger-codes") {
            good = readTriggerCodes(value);
            monitor.station.triggerCodes = value;
            if (!good) {
                problem =
                    "trigger-codes wants ON,OFF or ON,OFF,MS (codes 1 to 255, MS 1 to "
                    "10000), not \"" +
                    value + "\"";
            }
        } else if (key == "realtime") {
            good = value == "yes" || value == "no";
            monitor.station.realtime = value == "yes";
            if (!good) {
                problem = "realtime wants yes or no, not \"" + value + "\"";
            }
        } else {
            problem = "unknown entry \"" + key + "\"";
            good = false;
        }
        // Every branch ends here with good and problem set, so the file name and line number are
        // added in one place.
        if (!good) {
            error = at + problem;
            return false;
        }
    }
    const std::string whole = "monitor file " + file + ": ";
    // Width and height are the only entries a file must have. The others keep their defaults,
    // where 0, an empty string or given = false means not kept.
    if (!widthCm || !heightCm) {
        error = whole + (widthCm ? "height-cm" : "width-cm") + " is missing";
        return false;
    }
    if (monitor.displayWidth > 0 && monitor.resolutionWidth > 0) {
        error = whole +
                "display and resolution: it keeps a panel's native pixels or the mode a "
                "CRT's image was measured in, not both";
        return false;
    }
    // planLuminance looks only at white's flag before it uses black, and it compares the blank
    // phase with the mean of the two. This check is what makes that hold for values from a file.
    if (monitor.white.given != monitor.black.given ||
        (monitor.blank.given && !monitor.white.given)) {
        error = whole + "white-cd and black-cd go together, and blank-cd needs them";
        return false;
    }
    return true;
}

PlanMonitor monitorOf(const PlanInput &input) {
    PlanMonitor monitor;
    monitor.name = input.monitorName;
    // Exactly one of the two pairs is filled in, because readMonitorText refuses a file with both.
    // The target, tolerance, photodiode and run label belong to a single plan and are not kept.
    if (input.displayWidth > 0) {
        monitor.displayWidth = input.displayWidth;
        monitor.displayHeight = input.displayHeight;
    } else {
        monitor.resolutionWidth = input.resolutionWidth;
        monitor.resolutionHeight = input.resolutionHeight;
    }
    monitor.widthCm = input.widthCm;
    monitor.heightCm = input.heightCm;
    monitor.refreshHz = input.refreshHz;
    monitor.distanceCm = input.distanceCm;
    monitor.white = input.white;
    monitor.black = input.black;
    monitor.blank = input.blank;
    monitor.station = input.station;
    return monitor;
}

// Entries that are not set are left out rather than written as 0 or empty: "display-refresh 0",
// for instance, would be refused on reading, being below 1. Width and height are written
// regardless, since the reader requires them.
std::string monitorText(const PlanMonitor &monitor) {
    std::string text = "patrev-monitor " + std::to_string(PlanMonitorVersion) + "\n";
    text +=
        "# A display for patrev-plan --monitor: its geometry and measured luminances, and the "
        "station's machine settings.\n";
    if (!monitor.name.empty()) {
        text += "name " + monitor.name + "\n";
    }
    if (monitor.displayWidth > 0) {
        text += "display " + pixels(monitor.displayWidth, monitor.displayHeight) + "\n";
    }
    if (monitor.resolutionWidth > 0) {
        text += "resolution " + pixels(monitor.resolutionWidth, monitor.resolutionHeight) + "\n";
    }
    text += "width-cm " + exactNumber(monitor.widthCm) + "\n";
    text += "height-cm " + exactNumber(monitor.heightCm) + "\n";
    if (monitor.refreshHz > 0.0) {
        text += "display-refresh " + exactNumber(monitor.refreshHz) + "\n";
    }
    if (monitor.distanceCm > 0.0) {
        text += "distance-cm " + exactNumber(monitor.distanceCm) + "\n";
    }
    const struct {
        const char *key;
        const PlanLuminance &luminance;
    } luminances[] = {
        {"white-cd", monitor.white}, {"black-cd", monitor.black}, {"blank-cd", monitor.blank}};
    for (const auto &entry : luminances) {
        // The date follows the value after one space, the form in which readMonitorText splits it
        // again.
        if (entry.luminance.given) {
            text += std::string(entry.key) + " " + exactNumber(entry.luminance.cd) + " " +
                    entry.luminance.date + "\n";
        }
    }
    const PlanStation &station = monitor.station;
    const struct {
        const char *key;
        const std::string &value;
    } settings[] = {{"parport", station.parport},
                    {"trigger-serial", station.triggerSerial},
                    {"trigger-file", station.triggerFile},
                    {"trigger-codes", station.triggerCodes},
                    {"serial", station.serial},
                    {"report-folder", station.reportFolder},
                    {"record-folder", station.recordFolder}};
    for (const auto &entry : settings) {
        if (!entry.value.empty()) {
            text += std::string(entry.key) + " " + entry.value + "\n";
        }
    }
    // No line is written for "no": the reader starts from false, so a missing entry means the
    // same.
    if (station.realtime) {
        text += "realtime yes\n";
    }
    return text;
}
