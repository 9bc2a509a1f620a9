// A system without KMS: the SDL display always.
#include "platform/desktop/display_kms.h"

// displayConfigure stores this answer, and with false every display call stays on the SDL path, so
// the functions below only have to satisfy the linker and return harmless values.
bool kmsDisplayChosen() {
    return false;
}
bool kmsStart(const HostSettings &) {
    return false;
}
bool kmsDeviceReady() {
    return false;
}
// The table comes back unfiltered and the refusal string untouched.
std::vector<VbeModeSize> kmsModesShown(const std::vector<VbeModeSize> &table, std::string &) {
    return table;
}
bool kmsOpen(uint16_t, uint16_t) {
    return false;
}
void kmsClose() {}
bool kmsIsOpen() {
    return false;
}
void kmsPresent(uint64_t, const uint8_t *, uint32_t, bool, const uint8_t *) {}
void kmsPumpEvents(std::vector<DisplayKey> &) {}
void kmsStatistics(HostStatistics &) {}
void kmsTriggerByte(uint8_t) {}
const std::vector<MissedFrame> &kmsMissedFrames() {
    // Static because the caller gets a reference that must outlive the call.
    static const std::vector<MissedFrame> none;
    return none;
}
DisplayModeInUse kmsModeInUse() {
    return DisplayModeInUse{};
}
bool kmsTriggerFlipSpread(TriggerFlipSpread &) {
    return false;
}
