// The VBE BIOS model's picture on the console's own KMS device, where no display server runs:
// patrev owns the display as the DOS program did, sets a real mode, and the kernel's page-flip
// event tells when each frame was latched.
//
//  [X] The first connected connector (--display=N: the N-th) of /dev/dri/card0..15
//  [X] Its current mode with the image unscaled at the centre on black, or with
//      --display-mode=switch a real mode of the image's size; --display-refresh among its modes
//  [X] The index image through the DAC into XRGB8888 dumb buffers, kept by the DAC entries the
//      image uses: the two phases' buffers are converted once and then only flipped
//  [X] A page flip with its event at every load, the same buffer again where nothing changed:
//      the kernel's timestamp and vblank sequence time and confirm each frame
//  [X] vsync pacing only where the vertical blank is there and seen to pace the flips; else the
//      retrace clock (QEMU's devices have no vertical blank) and the start line says why
//  [X] The trigger's place against its flip, for the report
//  [X] Keys from the console's keyboards (keyboard_evdev.cpp); the terminal neither echoes nor
//      keeps them, and Ctrl-C still ends the run
//  [X] The console's CRTC restored at every ending that runs displayClose; the kernel gives the
//      console back itself when the process dies
#include <drm_fourcc.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/desktop/clock.h"
#include "platform/desktop/display_kms.h"
#include "platform/desktop/flip_tally.h"
#include "platform/desktop/frame_clock.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/photodiode.h"
#include "platform/desktop/photodiode_patch.h"
#include "platform/desktop/retrace_clock.h"
#include "platform/desktop/run_events.h"
#include "platform/posix/keyboard_evdev.h"
#include "platform/posix/kms_modes.h"

namespace {
// Shows an 8-bit index image through a 256-entry palette on a KMS connector, one page flip per
// palette load. kmsStart stores the settings and finds the device; kmsOpen picks a mode, makes the
// buffers, sets the CRTC and settles the pacing; kmsPresent picks or fills a buffer, flips to it
// and waits for the kernel's event; kmsClose undoes kmsOpen but keeps the device. They share the
// global kms without a lock, so they belong on one thread. kmsTriggerByte follows the kmsPresent
// it is timed against, whose event time it reads.
const int Cards = 16;
const int Buffers = 3;  // the two phases' pictures and one being filled
// Flips timed after the first probe flip, so the probe spans six periods: about 100 ms at 60 Hz.
const int VsyncProbeFrames = 6;
// 1 ms: on the retrace clock, a flip latched this long or longer after its claimed retrace counts
// as late.
const int64_t LateFlipNs = 1000000;
// A flip the kernel has not completed in this time will not complete: the display is gone.
// Software emulation takes up to a second for one.
const int FlipWaitMs = 10000;

// One mapped scan-out buffer. Its picture is told by generation and key together: both must match
// before bufferFor shows it again without converting.
struct DumbBuffer {
    uint32_t handle = 0;
    uint32_t framebuffer = 0;
    // Bytes per row as the driver chose them, possibly more than width * 4, so rows are stepped by
    // this and not by the width.
    uint32_t pitch = 0;
    uint64_t size = 0;
    uint32_t *pixels = nullptr;
    bool filled = false;
    uint64_t generation = 0;   // of the image it holds
    std::vector<uint8_t> key;  // the DAC entries the image uses, and the patch
    // The value of kms.uses when it was last chosen; the smallest marks the buffer longest unused.
    uint64_t lastUsed = 0;
};

struct Output {
    int card;
    uint32_t connector;
};

// The state of the one display. The device part (fd, connector, CRTC, mode lists, saved) is filled
// once and outlives kmsClose; the mode, buffers and placement are made anew by each kmsOpen.
struct KmsDisplay {
    HostSettings settings;
    // started and failed are the two outcomes of the single device search. Neither is taken back,
    // so kmsDeviceReady searches and complains only once.
    bool started = false;
    bool failed = false;
    int fd = -1;
    std::string cardPath;
    std::string driver;  // the kernel driver's name ("bochs-drm", "i915", ...)
    std::string connectorName;
    uint32_t connector = 0;
    uint32_t crtc = 0;
    int crtcIndex = 0;
    // modeInfos and modes run in parallel: an index chosen from modes picks the kernel's own
    // record from modeInfos.
    std::vector<drmModeModeInfo> modeInfos;
    std::vector<KmsMode> modes;
    int32_t currentAt = -1;  // the mode the console shows
    // Read before the first mode set, so a reopening in the middle of a run still restores the
    // console's picture and not patrev's own.
    drmModeCrtc *saved = nullptr;
    bool open = false;
    drmModeModeInfo mode = {};
    DumbBuffer buffers[Buffers];
    int front = -1;  // on the screen
    uint64_t uses = 0;
    uint16_t width = 0;  // the image
    uint16_t height = 0;
    int32_t imageX = 0;
    int32_t imageY = 0;
    bool switched = false;
    // The pacing rate in thousandths of a hertz: --refresh where it is given, else the mode's own
    // rate.
    uint32_t milliHz = 60000;
    bool vblank = false;  // the device has a vertical blank (drmWaitVBlank answers)
    std::string noVblankWhy;
    bool vsync = false;
    std::string pacingWhy;
    RetraceClock clock = {0, 60000, -1, 0, 0};
    // Raised by every changed image and every kmsOpen, so a buffer filled for an earlier image
    // cannot match.
    uint64_t generation = 0;
    uint8_t used[256] = {};  // the indices the image holds
    // the flips' own record
    bool flipPending = false;
    bool monotonicEvents = true;  // the events' times are CLOCK_MONOTONIC's, as monotonicNs()
    int64_t eventNs = 0;
    uint32_t sequence = 0;
    int64_t lastEventNs = 0;
    uint32_t lastSequence = 0;
    bool sequenceSeen = false;
    FlipGrid grid = {0, 0, -1};
    // Set by the flip in kmsPresent and cleared by the next trigger byte, so only the first byte
    // after a flip is timed against it.
    bool flippedThisLoad = false;
    std::vector<int64_t> triggerMinusFlipNs;
    FlipTally tally;  // as display_sdl.cpp keeps it
    PhotodiodePatch patch;
    uint64_t loads = 0;
    uint64_t conversions = 0;
    // CPU time of the thread inside kmsPresent. dacWorkCpuNs is the share spent on keys, patch and
    // conversion, and is contained in this figure, not added to it.
    int64_t workCpuNs = 0;
    int64_t dacWorkCpuNs = 0;
    bool terminalSaved = false;
    termios terminal = {};
    bool keyboardsOpen = false;
};
KmsDisplay kms;

// A variable set to nothing counts as unset, so DISPLAY= on the command line is enough to leave a
// display server out.
bool empty(const char *name) {
    const char *value = getenv(name);
    return value == nullptr || value[0] == '\0';
}

std::string connectorNameOf(const drmModeConnector *connector) {
    // Null for a connector type this libdrm has no name for. Otherwise type and number join to a
    // name such as HDMI-A-1.
    const char *type = drmModeGetConnectorTypeName(connector->connector_type);
    return std::string(type != nullptr ? type : "Unknown") + "-" +
           std::to_string(connector->connector_type_id);
}

// Keeps the pixel clock and totals beside vrefresh, which is whole hertz only: 148352 kHz over
// 2200 x 1125 is 59.94 Hz, while vrefresh says 60.
KmsMode kmsModeOf(const drmModeModeInfo &info) {
    KmsMode mode = {};
    mode.width = info.hdisplay;
    mode.height = info.vdisplay;
    mode.clockKhz = info.clock;
    mode.htotal = info.htotal;
    mode.vtotal = info.vtotal;
    mode.interlaced = (info.flags & DRM_MODE_FLAG_INTERLACE) != 0;
    mode.doubleScan = (info.flags & DRM_MODE_FLAG_DBLSCAN) != 0;
    mode.preferred = (info.type & DRM_MODE_TYPE_PREFERRED) != 0;
    mode.vrefresh = info.vrefresh;
    return mode;
}

// The connected connectors of a card, in the card's order.
std::vector<uint32_t> connectedOn(int fd) {
    std::vector<uint32_t> found;
    drmModeRes *resources = drmModeGetResources(fd);
    // Null where the card has no mode setting at all; it then simply adds no outputs.
    if (resources == nullptr) {
        return found;
    }
    for (int i = 0; i < resources->count_connectors; ++i) {
        drmModeConnector *connector = drmModeGetConnector(fd, resources->connectors[i]);
        // A connected connector without modes is passed over too, since there would be nothing to
        // set on it.
        if (connector != nullptr && connector->connection == DRM_MODE_CONNECTED &&
            connector->count_modes > 0) {
            found.push_back(connector->connector_id);
        }
        drmModeFreeConnector(connector);
    }
    drmModeFreeResources(resources);
    return found;
}

// The CRTC the connector is driven by now, else a free one its encoders can drive.
bool crtcFor(drmModeConnector *connector, uint32_t &crtc, int &index) {
    drmModeRes *resources = drmModeGetResources(kms.fd);
    if (resources == nullptr) {
        return false;
    }
    uint32_t wanted = 0;
    // The encoder in use leads to the CRTC already lighting this connector; keeping it avoids
    // rerouting the console's picture.
    if (connector->encoder_id != 0) {
        drmModeEncoder *encoder = drmModeGetEncoder(kms.fd, connector->encoder_id);
        if (encoder != nullptr) {
            wanted = encoder->crtc_id;
        }
        drmModeFreeEncoder(encoder);
    }
    for (int e = 0; wanted == 0 && e < connector->count_encoders; ++e) {
        drmModeEncoder *encoder = drmModeGetEncoder(kms.fd, connector->encoders[e]);
        for (int c = 0; encoder != nullptr && c < resources->count_crtcs; ++c) {
            // Bit c stands for the c-th entry of resources->crtcs, not for a CRTC id. The break
            // leaves the inner loop only; the outer one ends because wanted is no longer 0.
            if ((encoder->possible_crtcs & (1u << c)) != 0) {
                wanted = resources->crtcs[c];
                break;
            }
        }
        drmModeFreeEncoder(encoder);
    }
    bool found = false;
    // The position is needed as well as the id: mode sets and flips take the id, but
    // hasVerticalBlank must name the CRTC by its place in this list.
    for (int c = 0; c < resources->count_crtcs; ++c) {
        if (resources->crtcs[c] == wanted && wanted != 0) {
            crtc = wanted;
            index = c;
            found = true;
        }
    }
    drmModeFreeResources(resources);
    return found;
}

// Needs kms.fd to be open already. Fills the device part of kms; on false, why holds the reason
// and the descriptor stays open for kmsDeviceReady to close.
bool takeConnector(int card, uint32_t connectorId, std::string &why) {
    drmModeConnector *connector = drmModeGetConnector(kms.fd, connectorId);
    if (connector == nullptr) {
        why = "the connector went away";
        return false;
    }
    kms.connector = connectorId;
    // Set before the CRTC is looked for, because the failure text below names the connector.
    kms.connectorName = connectorNameOf(connector);
    kms.cardPath = "/dev/dri/card" + std::to_string(card);
    uint64_t monotonic = 0;
    // Decides in onPageFlip whether the events' own times can be compared with monotonicNs() or
    // have to be replaced by it.
    kms.monotonicEvents =
        drmGetCap(kms.fd, DRM_CAP_TIMESTAMP_MONOTONIC, &monotonic) == 0 && monotonic != 0;
    drmVersion *version = drmGetVersion(kms.fd);
    kms.driver = version != nullptr && version->name != nullptr ? version->name : "unknown";
    drmFreeVersion(version);
    bool crtc = crtcFor(connector, kms.crtc, kms.crtcIndex);
    if (!crtc) {
        why = "no CRTC can drive connector " + kms.connectorName;
        drmModeFreeConnector(connector);
        return false;
    }
    kms.saved = drmModeGetCrtc(kms.fd, kms.crtc);
    // Both lists grow in the same step, which is what keeps their indices equal.
    for (int i = 0; i < connector->count_modes; ++i) {
        kms.modeInfos.push_back(connector->modes[i]);
        kms.modes.push_back(kmsModeOf(connector->modes[i]));
        // The whole kernel record has to be equal, not just size and rate, and the first match
        // wins. currentAt stays -1 when the CRTC was dark or showed a mode that is not in the
        // list.
        if (kms.saved != nullptr && kms.saved->mode_valid && kms.currentAt < 0 &&
            memcmp(&connector->modes[i], &kms.saved->mode, sizeof(drmModeModeInfo)) == 0) {
            kms.currentAt = i;
        }
    }
    drmModeFreeConnector(connector);
    return true;
}

// The device, its connector and its modes; the first that can be driven.
bool findOutput(std::string &why) {
    int wanted = kms.settings.displayIndex;
    int seen = 0;
    std::string refused;
    bool anyCard = false;
    for (int card = 0; card < Cards; ++card) {
        std::string path = "/dev/dri/card" + std::to_string(card);
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // A missing node is an ordinary gap in the numbering. Of the other failures, the first
            // is kept, as the likeliest explanation if no card opens.
            if (errno != ENOENT && refused.empty()) {
                refused = path + ": " + strerror(errno);
            }
            continue;
        }
        anyCard = true;
        uint64_t dumb = 0;
        // A card that cannot make dumb buffers is left out of the numbering as well: seen does not
        // grow by its outputs.
        if (drmGetCap(fd, DRM_CAP_DUMB_BUFFER, &dumb) != 0 || dumb == 0) {
            close(fd);
            continue;
        }
        std::vector<uint32_t> connectors = connectedOn(fd);
        // Outputs are numbered from 0 across the cards. With one on card0 and two on card1,
        // displayIndex 2 passes card0 (2 - 0 >= 1, seen becomes 1) and takes entry 2 - 1 = 1 on
        // card1.
        if (wanted - seen >= static_cast<int>(connectors.size())) {
            seen += static_cast<int>(connectors.size());
            close(fd);
            continue;
        }
        // From here kms owns the descriptor, even if takeConnector then fails.
        kms.fd = fd;
        return takeConnector(card, connectors[static_cast<size_t>(wanted - seen)], why);
    }
    // A refusal is told only when no card opened; with one open card, the outputs that were
    // counted explain the failure better.
    if (!refused.empty() && !anyCard) {
        why = refused + " (patrev's user needs the video group)";
    } else if (!anyCard) {
        why = "no KMS device (/dev/dri/card*) and no display server (DISPLAY, WAYLAND_DISPLAY)";
    } else if (seen == 0) {
        why = "no connected output on the KMS devices";
    } else {
        why = "there is no display " + std::to_string(wanted) + ": the KMS devices have " +
              std::to_string(seen) + " connected output" + (seen == 1 ? "" : "s");
    }
    return false;
}

// Takes a buffer at any stage of making: each step is skipped while its field is still null or 0,
// and the final reset turns a second call into a no-op. makeBuffer relies on this in its failure
// paths.
void freeBuffer(DumbBuffer &buffer) {
    if (buffer.pixels != nullptr) {
        munmap(buffer.pixels, buffer.size);
    }
    if (buffer.framebuffer != 0) {
        drmModeRmFB(kms.fd, buffer.framebuffer);
    }
    if (buffer.handle != 0) {
        drm_mode_destroy_dumb destroy = {};
        destroy.handle = buffer.handle;
        drmIoctl(kms.fd, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
    }
    buffer = DumbBuffer();
}

// Creates the memory, wraps it in a framebuffer, then maps it. On false nothing is left allocated
// and why is set.
bool makeBuffer(DumbBuffer &buffer, uint32_t width, uint32_t height, std::string &why) {
    drm_mode_create_dumb create = {};
    create.width = width;
    create.height = height;
    create.bpp = 32;
    if (drmIoctl(kms.fd, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) {
        why = std::string("no buffer: ") + strerror(errno);
        return false;
    }
    buffer.handle = create.handle;
    // Pitch and size are the kernel's answers to the request, with its own alignment in them.
    buffer.pitch = create.pitch;
    buffer.size = create.size;
    // The call takes four planes; XRGB8888 has one, and the zeros mark the others as unused.
    uint32_t handles[4] = {create.handle};
    uint32_t pitches[4] = {create.pitch};
    uint32_t offsets[4] = {0};
    if (drmModeAddFB2(kms.fd, width, height, DRM_FORMAT_XRGB8888, handles, pitches, offsets,
                      &buffer.framebuffer, 0) != 0) {
        // The reason is put into words before freeBuffer, whose own system calls could overwrite
        // errno.
        why = std::string("no XRGB8888 framebuffer: ") + strerror(errno);
        freeBuffer(buffer);
        return false;
    }
    // This ioctl maps nothing yet: it returns the offset under which mmap on the device descriptor
    // finds the buffer.
    drm_mode_map_dumb map = {};
    map.handle = create.handle;
    if (drmIoctl(kms.fd, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) {
        why = std::string("the buffer cannot be mapped: ") + strerror(errno);
        freeBuffer(buffer);
        return false;
    }
    void *pixels = mmap(nullptr, create.size, PROT_READ | PROT_WRITE, MAP_SHARED, kms.fd,
                        static_cast<off_t>(map.offset));
    if (pixels == MAP_FAILED) {
        why = std::string("the buffer cannot be mapped: ") + strerror(errno);
        freeBuffer(buffer);
        return false;
    }
    buffer.pixels = static_cast<uint32_t *>(pixels);
    // fill writes only the image and the patch, so the rest keeps what is put here.
    memset(buffer.pixels, 0, create.size);  // the surround is black
    return true;
}

// Runs inside drmHandleEvent, called from waitForFlip on the same thread, and ends that loop by
// clearing flipPending. Seconds 12 and microseconds 345678 become 12345678000 ns.
void onPageFlip(int, unsigned int sequence, unsigned int seconds, unsigned int microseconds,
                void *) {
    kms.flipPending = false;
    kms.sequence = sequence;
    // a kernel that stamps its events by the time of day would put them off monotonicNs()'s line
    kms.eventNs = kms.monotonicEvents ? static_cast<int64_t>(seconds) * 1000000000 +
                                            static_cast<int64_t>(microseconds) * 1000
                                      : monotonicNs();
}

// Until the kernel says the flip was latched; false when it never does.
bool waitForFlip() {
    drmEventContext context = {};
    // Version 2 is what makes drmHandleEvent call page_flip_handler.
    context.version = 2;
    context.page_flip_handler = onPageFlip;
    int64_t deadline = monotonicNs() + static_cast<int64_t>(FlipWaitMs) * 1000000;
    while (kms.flipPending) {
        // Worked out again on every pass, so signals and other events do not stretch the wait.
        // Less than 1 ms left rounds to 0 and counts as expired.
        int64_t left = (deadline - monotonicNs()) / 1000000;
        if (left <= 0) {
            return false;
        }
        pollfd wait = {kms.fd, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready > 0) {
            drmHandleEvent(kms.fd, &context);
        } else if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Asks for the flip and waits until it is latched, so there is never a second request while one is
// pending, which the kernel would refuse.
bool flipTo(int buffer) {
    kms.flipPending = true;
    if (drmModePageFlip(kms.fd, kms.crtc, kms.buffers[buffer].framebuffer, DRM_MODE_PAGE_FLIP_EVENT,
                        nullptr) != 0) {
        // A refused request brings no event; left set, the flag would make kmsClose wait for one.
        kms.flipPending = false;
        return false;
    }
    if (!waitForFlip()) {
        return false;
    }
    // Moved only after the latch: bufferFor trusts front to keep it from writing into the buffer
    // being scanned out.
    kms.front = buffer;
    return true;
}

// Ends the run and does not return, so callers need no path for going on after a lost flip.
[[noreturn]] void flipFailed(uint64_t frame) {
    runDisplayEnds(kms.cardPath + " connector " + kms.connectorName +
                       " completed no page flip at frame " + std::to_string(frame) + ": " +
                       (errno != 0 ? strerror(errno) : "no event in time"),
                   "display lost");
}

// The kernel answers a vblank query only where the device has a vertical blank.
bool hasVerticalBlank(std::string &why) {
    drmVBlank query = {};
    unsigned high = static_cast<unsigned>(kms.crtcIndex) << DRM_VBLANK_HIGH_CRTC_SHIFT;
    query.request.type =
        static_cast<drmVBlankSeqType>(DRM_VBLANK_RELATIVE | (high & DRM_VBLANK_HIGH_CRTC_MASK));
    // Relative 0 asks for the current count, so the call answers at once and does not wait for a
    // blank.
    query.request.sequence = 0;
    if (drmWaitVBlank(kms.fd, &query) != 0) {
        why = std::string("drmWaitVBlank: ") + strerror(errno);
        return false;
    }
    return true;
}

// Flips of the black picture: the vertical blank paces them when they take most of a period
// and its counter moves.
bool flipsArePaced(std::string &why) {
    // Buffer 0 is on the screen from the mode set, so the first flip goes to 1. Its event only
    // starts the measurement, so the span begins at a latch and not at some point within a frame.
    if (!flipTo(1)) {
        why = std::string("a probe flip failed: ") + strerror(errno);
        return false;
    }
    int64_t start = kms.eventNs;
    uint32_t first = kms.sequence;
    for (int i = 0; i < VsyncProbeFrames; ++i) {
        // Goes 0, 1, 0, 1, 0, 1, so that each flip really changes the buffer.
        if (!flipTo(i % 2)) {
            why = std::string("a probe flip failed: ") + strerror(errno);
            return false;
        }
    }
    return kmsFlipsPaced(start, first, kms.eventNs, kms.sequence, VsyncProbeFrames, kms.milliHz,
                         why);
}

// Walks the whole image, so it runs only when the image changed; palette-only loads reuse the
// result.
void markUsed(const uint8_t *indices, uint32_t indexPitch) {
    memset(kms.used, 0, sizeof kms.used);
    for (uint32_t y = 0; y < kms.height; ++y) {
        const uint8_t *row = indices + y * indexPitch;
        for (uint32_t x = 0; x < kms.width; ++x) {
            kms.used[row[x]] = 1;
        }
    }
}

// Gathers the colours of the used indices in index order. With indices 0 and 7 in the image the
// key is 6 bytes, and a change to entry 9 leaves it equal, so no conversion follows. The key does
// not say which indices it came from, which is why generation is compared too.
std::vector<uint8_t> dacKeyOf(const uint8_t *dacRgb) {
    std::vector<uint8_t> key;
    for (int i = 0; i < 256; ++i) {
        if (kms.used[i] != 0) {
            key.insert(key.end(), dacRgb + 3 * i, dacRgb + 3 * i + 3);
        }
    }
    return key;
}

// Converts the image into a buffer that must not be on the screen, then records what it now holds
// so bufferFor can find it.
void fill(DumbBuffer &buffer, const uint8_t *indices, uint32_t indexPitch, const uint8_t *dacRgb,
          const std::vector<uint8_t> &key) {
    uint32_t lookup[256];
    buildDacLookup(dacRgb, lookup);
    // From bytes to 32-bit pixels: 7680 bytes are 1920 pixels. An image placed at (560,240) then
    // starts at pixel 240 * 1920 + 560 = 461360.
    uint32_t pitch = buffer.pitch / 4;
    convertIndexImage(indices, indexPitch, kms.width, kms.height, lookup,
                      buffer.pixels + kms.imageY * pitch + kms.imageX, pitch);
    const GpuSquare &square = kms.patch.square;
    // Drawn after the image, because the patch may lie over the image's corner. Size 0 means no
    // patch was asked for.
    if (square.size > 0) {
        uint32_t level = square.white ? 0xFFFFFFFFu : 0xFF000000u;
        for (int32_t y = 0; y < square.size; ++y) {
            uint32_t *row = buffer.pixels + (square.y + y) * pitch + square.x;
            std::fill(row, row + square.size, level);
        }
    }
    buffer.filled = true;
    buffer.generation = kms.generation;
    buffer.key = key;
    ++kms.conversions;
}

// The buffer that shows this picture: one already filled with it, else the one longest unused
// that is not on the screen.
int bufferFor(const uint8_t *indices, uint32_t indexPitch, const uint8_t *dacRgb,
              const std::vector<uint8_t> &key) {
    int chosen = -1;
    // The buffer on the screen is searched too: an unchanged picture yields the front buffer,
    // which is flipped to itself.
    for (int i = 0; i < Buffers; ++i) {
        DumbBuffer &buffer = kms.buffers[i];
        if (buffer.filled && buffer.generation == kms.generation && buffer.key == key) {
            chosen = i;
        }
    }
    if (chosen < 0) {
        // With two alternating palettes the first two loads fill two buffers and later ones match.
        // A new picture overwrites the older of the two that are off screen.
        for (int i = 0; i < Buffers; ++i) {
            if (i != kms.front &&
                (chosen < 0 || kms.buffers[i].lastUsed < kms.buffers[chosen].lastUsed)) {
                chosen = i;
            }
        }
        fill(kms.buffers[chosen], indices, indexPitch, dacRgb, key);
    }
    kms.buffers[chosen].lastUsed = ++kms.uses;
    return chosen;
}

// Retraces missed over the whole run: those kmsOpen carried over from earlier modes, the retrace
// clock's, and those seen from flip events.
uint64_t missedSoFar() {
    return kms.tally.earlierMissed + kms.clock.missed + kms.tally.flipMissed;
}

// The vblank counter tells the retraces that passed between two flips; without a vertical
// blank the timestamps are placed on the grid as flip returns are elsewhere.
void countFlipMisses(bool drew) {
    int64_t passed = 0;
    if (kms.vblank && kms.sequenceSeen) {
        // Sequences 100 then 103 mean 2 retraces passed without a flip. The unsigned subtraction
        // also holds when the 32-bit counter wraps. The first flip after an open has nothing to
        // compare with and counts none.
        passed = static_cast<int64_t>(kms.sequence - kms.lastSequence) - 1;
    } else if (!kms.vblank) {
        passed = flipGridPlace(kms.grid, kms.eventNs);
    }
    kms.sequenceSeen = true;
    kms.lastSequence = kms.sequence;
    kms.lastEventNs = kms.eventNs;
    // Retraces that passed while a new image was being drawn are booked apart, so they do not
    // appear in missedSoFar.
    if (passed > 0) {
        (drew ? kms.tally.flipDrawn : kms.tally.flipMissed) += static_cast<uint64_t>(passed);
    }
}

void tellModeInUse() {
    char text[200];
    std::string pacing;
    // Names the pacing actually in use. When the retrace clock was not asked for, pacingWhy from
    // kmsOpen or flipsArePaced tells why vsync was turned down; snprintf cuts an overlong reason.
    if (kms.vsync) {
        pacing = "the display's vsync (KMS page-flip events with the vblank sequence)";
    } else if (kms.settings.refreshHz > 0) {
        snprintf(text, sizeof text, "the retrace clock at %g Hz (--refresh)", kms.milliHz / 1000.0);
        pacing = text;
    } else {
        snprintf(text, sizeof text, "the retrace clock at %g Hz (%s)", kms.milliHz / 1000.0,
                 kms.pacingWhy.c_str());
        pacing = text;
    }
    std::string place;
    if (kms.mode.hdisplay == kms.width && kms.mode.vdisplay == kms.height) {
        place = "the image fills it 1:1";
    } else {
        snprintf(text, sizeof text, "the %ux%u image 1:1 at (%d,%d) on black", kms.width,
                 kms.height, kms.imageX, kms.imageY);
        place = text;
    }
    hostNotice(
        "display %d (KMS %s %s, connector %s) in %s %ux%u, %.2f Hz, %s, frames paced "
        "by %s, timed by %s",
        kms.settings.displayIndex, kms.cardPath.c_str(), kms.driver.c_str(),
        kms.connectorName.c_str(), kms.switched ? "switched mode" : "native mode",
        kms.mode.hdisplay, kms.mode.vdisplay, kmsModeMilliHz(kmsModeOf(kms.mode)) / 1000.0,
        place.c_str(), pacing.c_str(), frameClockSummary().name.c_str());
    const GpuSquare &square = kms.patch.square;
    if (square.size > 0) {
        hostNotice(
            "photodiode patch %dx%d at (%d,%d), %s, white while the trigger byte is "
            "not 0",
            square.size, square.size, square.x, square.y,
            kms.patch.onBlack ? "on the black beside the image"
                              : "over the image's corner (no room beside it)");
    }
}

// The terminal neither echoes the keys patrev reads from evdev nor hands them to the shell
// afterwards; Ctrl-C still raises SIGINT.
void quietTerminal() {
    // The terminalSaved test matters: a second call would save the quiet settings as if they were
    // the user's. Input that is not a terminal is left alone.
    if (kms.terminalSaved || isatty(STDIN_FILENO) == 0 ||
        tcgetattr(STDIN_FILENO, &kms.terminal) != 0) {
        return;
    }
    termios quiet = kms.terminal;
    // ISIG is not touched, which is what keeps Ctrl-C working.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    kms.terminalSaved = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
}

void restoreTerminal() {
    if (kms.terminalSaved) {
        // Keys typed during the run are still queued in the terminal; they are thrown away before
        // the old settings return, or the shell would read them as commands.
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &kms.terminal);
        kms.terminalSaved = false;
    }
}

// Ending for the notice about a missing mode; 0 or less means that no rate was asked for.
std::string rateAsked() {
    if (kms.settings.displayRefreshHz <= 0) {
        return " (--display-mode=switch)";
    }
    char text[48];
    snprintf(text, sizeof text, " at %g Hz (--display-refresh)", kms.settings.displayRefreshHz);
    return text;
}

// Returns an index into kms.modes, negative when nothing suits. Switching, it looks for the
// image's size. Otherwise it keeps the native size and only the rate may change: a native
// 1920x1080 with 120 Hz asked for looks for 1920x1080 at 120.
int32_t modeFor(uint16_t width, uint16_t height) {
    double wantedHz = kms.settings.displayRefreshHz;
    if (kms.settings.switchMode) {
        return kmsChooseMode(kms.modes, {width, height, wantedHz, kms.currentAt});
    }
    int32_t native = kmsNativeMode(kms.modes, kms.currentAt);
    if (native < 0 || wantedHz <= 0) {
        return native;
    }
    const KmsMode &mode = kms.modes[static_cast<size_t>(native)];
    return kmsChooseMode(kms.modes, {mode.width, mode.height, wantedHz, native});
}
}  // namespace

// Setting SDL_VIDEODRIVER turns KMS down as well, since it asks for an SDL driver by name.
bool kmsDisplayChosen() {
    return empty("DISPLAY") && empty("WAYLAND_DISPLAY") && empty("SDL_VIDEODRIVER");
}

// Starts the trigger and missed-frame records afresh, but not the device: after the first search,
// kmsDeviceReady only repeats its outcome.
bool kmsStart(const HostSettings &settings) {
    kms.settings = settings;
    kms.tally.triggerSeen = false;
    kms.tally.missedFrames.clear();
    patchReset(kms.patch);
    return kmsDeviceReady();
}

bool kmsDeviceReady() {
    if (kms.started || kms.failed) {
        return kms.started;
    }
    std::string why;
    if (!findOutput(why)) {
        hostNotice("no display: %s", why.c_str());
        // Open when takeConnector failed after findOutput had handed the descriptor over.
        if (kms.fd >= 0) {
            close(kms.fd);
            kms.fd = -1;
        }
        kms.failed = true;
        return false;
    }
    kms.started = true;
    return true;
}

// Keeps the sizes of the table that this output can show unscaled, and reports through
// photodiodeRefusal whether the patch is possible with them.
std::vector<VbeModeSize> kmsModesShown(const std::vector<VbeModeSize> &table,
                                       std::string &photodiodeRefusal) {
    photodiodeRefusal.clear();
    if (!kms.started) {
        return table;  // the first mode set says what is wrong
    }
    int32_t native = kmsNativeMode(kms.modes, kms.currentAt);
    std::vector<VbeModeSize> shown;
    std::string sizes;
    for (const VbeModeSize &size : table) {
        bool fits = false;
        if (kms.settings.switchMode) {
            // the size alone: a rate it lacks is told with the rates it has when it is set
            fits = kmsChooseMode(kms.modes, {size.width, size.height, 0, kms.currentAt}) >= 0;
        } else if (native >= 0) {
            const KmsMode &mode = kms.modes[static_cast<size_t>(native)];
            // Both sides have to fit: on 1920x1080 a 1280x1024 image is kept, while 1600x1200 is
            // dropped because 1200 exceeds 1080.
            fits = size.width <= mode.width && size.height <= mode.height;
        }
        if (fits) {
            shown.push_back(size);
            sizes += (sizes.empty() ? "" : ", ") + std::to_string(size.width) + "x" +
                     std::to_string(size.height);
        }
    }
    // Silent when nothing was dropped.
    if (shown.size() != table.size()) {
        hostNotice("display %d (KMS %s, connector %s): the modes it shows 1:1%s: %s",
                   kms.settings.displayIndex, kms.cardPath.c_str(), kms.connectorName.c_str(),
                   kms.settings.switchMode ? " as modes of their own (--display-mode=switch)" : "",
                   sizes.empty() ? "none" : sizes.c_str());
    }
    // switching, each image is its own output; else the native mode holds every image
    const KmsMode *output = native >= 0 ? &kms.modes[static_cast<size_t>(native)] : nullptr;
    photodiodeRefusal = photodiodeRefusalForModes(
        kms.settings.photodiode, kms.settings.photodiodeSize, kms.settings.switchMode,
        output != nullptr ? output->width : 0, output != nullptr ? output->height : 0, shown);
    return shown;
}

bool kmsOpen(uint16_t width, uint16_t height) {
    // Puts the console back and frees the old buffers first, so a reopening starts from the same
    // state as a first open.
    kmsClose();
    // a mode set mid-run (a remote resolution change) keeps the run's figures
    if (!kmsDeviceReady()) {
        return false;
    }
    int32_t chosen = modeFor(width, height);
    if (chosen < 0) {
        int32_t native = kmsNativeMode(kms.modes, kms.currentAt);
        // Names the size that modeFor searched: the image's when switching, or when there is no
        // native mode, else the native mode's.
        uint16_t w = kms.settings.switchMode || native < 0 ? width : kms.modes[native].width;
        uint16_t h = kms.settings.switchMode || native < 0 ? height : kms.modes[native].height;
        hostNotice("%s connector %s has no mode of %ux%u%s; its modes of that size: %s",
                   kms.cardPath.c_str(), kms.connectorName.c_str(), w, h, rateAsked().c_str(),
                   kmsRatesOfSize(kms.modes, w, h).c_str());
        return false;
    }
    kms.mode = kms.modeInfos[static_cast<size_t>(chosen)];
    // The image is drawn unscaled at its full size, so one larger than the mode would run past the
    // buffer's rows; it has to be refused before anything is drawn.
    if (width > kms.mode.hdisplay || height > kms.mode.vdisplay) {
        hostNotice(
            "the %ux%u image does not fit the %ux%u mode of connector %s: it would "
            "be cropped; choose a resolution of at most %ux%u",
            width, height, kms.mode.hdisplay, kms.mode.vdisplay, kms.connectorName.c_str(),
            kms.mode.hdisplay, kms.mode.vdisplay);
        return false;
    }
    kms.switched = kms.settings.switchMode;
    kms.width = width;
    kms.height = height;
    // The placement comes before patchPlace, which needs it to find room beside the image.
    Placement placement = centreImage(width, height, kms.mode.hdisplay, kms.mode.vdisplay);
    kms.imageX = placement.x;
    kms.imageY = placement.y;
    patchPlace(kms.patch, kms.settings.photodiode, kms.settings.photodiodeSize, kms.mode.hdisplay,
               kms.mode.vdisplay, kms.imageX, kms.imageY, width, height);
    std::string why;
    // All buffers are made before the mode is set, so a failure here leaves the console's picture
    // alone: with open still false, kmsClose frees them without touching the CRTC.
    for (DumbBuffer &buffer : kms.buffers) {
        if (!makeBuffer(buffer, kms.mode.hdisplay, kms.mode.vdisplay, why)) {
            hostNotice("%s: %s", kms.cardPath.c_str(), why.c_str());
            kmsClose();
            return false;
        }
    }
    if (drmModeSetCrtc(kms.fd, kms.crtc, kms.buffers[0].framebuffer, 0, 0, &kms.connector, 1,
                       &kms.mode) != 0) {
        // Kept at once, because the calls made for the notice may change errno.
        int error = errno;
        hostNotice("cannot set the %ux%u mode on %s connector %s: %s%s", kms.mode.hdisplay,
                   kms.mode.vdisplay, kms.cardPath.c_str(), kms.connectorName.c_str(),
                   strerror(error),
                   error == EACCES || error == EPERM
                       ? " (another program holds the display: a desktop on another console, or "
                         "another patrev)"
                       : "");
        kmsClose();
        return false;
    }
    // From here kmsClose has a mode to undo. Buffer 0, black, is the one on the screen.
    kms.open = true;
    kms.front = 0;
    bool setRate = kms.settings.refreshHz > 0;
    // Rounded to thousandths: 59.94 Hz becomes 59940.
    kms.milliHz = setRate ? static_cast<uint32_t>(lround(kms.settings.refreshHz * 1000))
                          : kmsModeMilliHz(kmsModeOf(kms.mode));
    kms.vblank = hasVerticalBlank(kms.noVblankWhy);
    kms.pacingWhy = kms.vblank ? "" : "the device has no vertical blank: " + kms.noVblankWhy;
    kms.vsync = false;
    // vsync needs three things: no --refresh, a vertical blank, and probe flips that it visibly
    // paces. Failing any, the retrace clock takes over.
    if (!setRate && kms.vblank) {
        kms.vsync = flipsArePaced(kms.pacingWhy);
    } else if (!setRate && !flipTo(1)) {
        flipFailed(0);  // one flip all the same: the event's clock is the frames' record
    }
    // The old mode's counts move into the run's totals before retraceClockStart sets the clock up
    // for the new mode; zeroing the flip counts keeps them from being added twice.
    kms.tally.earlierMissed += kms.clock.missed + kms.tally.flipMissed;
    kms.tally.earlierDrawn += kms.clock.drawn + kms.tally.flipDrawn;
    kms.tally.flipMissed = 0;
    kms.tally.flipDrawn = 0;
    // Forgets the sequence from before this open, so the time spent changing modes is not counted
    // as missed retraces.
    kms.sequenceSeen = false;
    for (DumbBuffer &buffer : kms.buffers) {
        buffer.filled = false;
    }
    retraceClockStart(kms.clock, kms.milliHz, monotonicNs());
    flipGridStart(kms.grid, kms.milliHz);
    // The last argument is the mode's period in ns: 1e12 / 60000 mHz is about 16666667.
    frameClockBegin(FrameClockKms,
                    kms.vblank ? "KMS page-flip events"
                               : "KMS page-flip events (no vertical blank: completion times)",
                    1e12 / kmsModeMilliHz(kmsModeOf(kms.mode)));
    ++kms.generation;
    tellModeInUse();
    quietTerminal();
    if (!kms.keyboardsOpen) {
        // Set even if no keyboard is found, so kmsPumpEvents goes on asking and one plugged in
        // later can be noticed.
        kms.keyboardsOpen = true;
        // the characters as the console types them, where patrev was started on one
        ConsoleKeymap keymap;
        // Without a console on standard input there is no keymap to take over, and null is passed
        // instead.
        bool console = evdevConsoleKeymap(STDIN_FILENO, keymap);
        if (evdevKeyboardsOpen(why, console ? &keymap : nullptr) == 0) {
            hostNotice(
                "no keyboard: %s; until one is plugged in, Escape cannot end the run: "
                "Ctrl-C on the console or a signal can",
                why.c_str());
        }
    }
    return true;
}

// Can be called in any state, as kmsOpen does on entry and on failure: each part checks its own
// flag. The descriptor, mode lists and saved CRTC stay for the next open.
void kmsClose() {
    if (kms.open) {
        // Takes in the event still due, so it does not reach the handler after a later open.
        if (kms.flipPending) {
            waitForFlip();
        }
        if (kms.saved != nullptr && kms.saved->mode_valid) {
            drmModeSetCrtc(kms.fd, kms.saved->crtc_id, kms.saved->buffer_id, kms.saved->x,
                           kms.saved->y, &kms.connector, 1, &kms.saved->mode);
        } else {
            // There was no picture to go back to, so the CRTC is switched off.
            drmModeSetCrtc(kms.fd, kms.crtc, 0, 0, 0, nullptr, 0, nullptr);
        }
        kms.open = false;
    }
    // Only after the CRTC has left them: removing a framebuffer that is being shown makes the
    // kernel turn the output off.
    for (DumbBuffer &buffer : kms.buffers) {
        freeBuffer(buffer);
    }
    kms.front = -1;
    if (kms.keyboardsOpen) {
        evdevKeyboardsClose();
        kms.keyboardsOpen = false;
    }
    restoreTerminal();
}

bool kmsIsOpen() {
    return kms.open;
}

// One palette load. The picture is prepared first, then the retrace is awaited, so that little but
// the flip itself comes after the wait. Returns once the kernel has reported the latch.
void kmsPresent(uint64_t frame, const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                const uint8_t *dacRgb) {
    if (!kms.open) {
        return;
    }
    ++kms.loads;
    kms.flippedThisLoad = false;
    // Read before this load can add any, so that the difference at the end belongs to this frame
    // alone.
    uint64_t missedBefore = missedSoFar();
    int64_t workStart = threadCpuNs();
    // Comes before dacKeyOf, which reads the marks made here; a stale set would leave out colours
    // the new image uses.
    if (imageChanged || kms.generation == 0) {
        ++kms.generation;
        markUsed(indices, indexPitch);
    }
    std::vector<uint8_t> key = dacKeyOf(dacRgb);
    patchForPalette(kms.patch, dacRgb, true);
    // The patch's level is part of the picture: without it, a buffer with the same colours but the
    // other patch level would be taken as a match. patchForPalette has to settle the level first.
    key.push_back(kms.patch.square.white ? 1 : 0);
    int buffer = bufferFor(indices, indexPitch, dacRgb, key);
    kms.dacWorkCpuNs += threadCpuNs() - workStart;
    if (imageChanged && !kms.vsync) {
        retraceClockDrew(kms.clock, monotonicNs());
    }
    // every load flips, the same buffer again where the picture did not change: under vsync the
    // flip is the wait, and on the retrace clock each frame still gets the kernel's event, its
    // confirmation and its time
    bool flip = true;
    int64_t retrace = 0;
    // The work time is booked before the sleep and measured anew after it. Under vsync there is no
    // sleep, as flipTo does the waiting.
    if (!kms.vsync) {
        kms.workCpuNs += threadCpuNs() - workStart;
        retrace = retraceClaimNext(kms.clock, monotonicNs());
        sleepUntilNs(retrace);
        workStart = threadCpuNs();
    }
    if (flip) {
        frameClockFlipping(frame, monotonicNs());
        if (!flipTo(buffer)) {
            flipFailed(frame);
        }
        kms.flippedThisLoad = true;
        // Without a vertical blank the event marks completion, not a retrace, and its sequence
        // counts nothing useful, so no flags vouch for them.
        frameClockShown(frame, kms.eventNs, kms.sequence,
                        kms.vblank ? FrameShownVsync | FrameShownHwClock | FrameShownSequence : 0);
        frameClockFlipped(frame, monotonicNs());
    }
    kms.workCpuNs += threadCpuNs() - workStart;
    if (kms.vsync) {
        countFlipMisses(imageChanged);
    } else {
        int64_t now = monotonicNs();
        retraceClockFlipped(kms.clock, now, imageChanged);
        // Measured from the claimed retrace to the latch: claimed at 100.0 ms and latched at 101.2
        // ms is 1.2 ms, which counts as late.
        int64_t late = (flip ? kms.eventNs : now) - retrace;
        kms.tally.latestFlipNs = std::max(late, kms.tally.latestFlipNs);
        if (late >= LateFlipNs) {
            ++kms.tally.lateFlips;
        }
    }
    uint64_t missed = missedSoFar() - missedBefore;
    // Only frames that lost retraces get an entry, so the list stays short in a good run.
    if (missed > 0) {
        kms.tally.missedFrames.push_back({frame, static_cast<uint32_t>(missed)});
    }
}

void kmsPumpEvents(std::vector<DisplayKey> &keys) {
    if (kms.keyboardsOpen) {
        evdevKeyboardsPump(keys);
    }
}

void kmsTriggerByte(uint8_t value) {
    // When the tally reports true, the timings gathered so far are dropped and frame counting
    // restarts here. The reserve keeps the first 4096 timings from reallocating in the middle of a
    // run.
    if (flipTallyTriggerByte(kms.tally, kms.clock)) {
        kms.triggerMinusFlipNs.clear();
        kms.triggerMinusFlipNs.reserve(4096);
        frameClockCountFromHere();
    }
    if (kms.flippedThisLoad) {
        // Positive when the trigger came after the latch. Taken before the patch is updated, so
        // that work is not in the figure.
        kms.triggerMinusFlipNs.push_back(monotonicNs() - kms.eventNs);
        kms.flippedThisLoad = false;
    }
    patchTriggerByte(kms.patch, value);
}

// Refers to the live list: kmsPresent may append to it and kmsStart clears it.
const std::vector<MissedFrame> &kmsMissedFrames() {
    return kms.tally.missedFrames;
}

void kmsStatistics(HostStatistics &statistics) {
    statistics.paletteLoads = kms.loads;
    statistics.conversions = kms.conversions;
    // The palette is applied by the CPU in fill, so there is no GPU palette and there are no
    // uploads to report.
    statistics.gpuPalette = false;
    statistics.imageUploads = 0;
    statistics.dacWorkCpuNs = kms.dacWorkCpuNs;
    statistics.loadWorkCpuNs = kms.workCpuNs;
    statistics.lateFlips = kms.tally.lateFlips;
    statistics.latestFlipNs = kms.tally.latestFlipNs;
    statistics.missedRetraces = missedSoFar();
    statistics.drawRetraces = kms.tally.earlierDrawn + kms.clock.drawn + kms.tally.flipDrawn;
    statistics.vsync = kms.vsync;
    statistics.retraceHz = kms.milliHz / 1000.0;
}

DisplayModeInUse kmsModeInUse() {
    DisplayModeInUse mode = {};
    // kmsClose leaves width and the mode as they were, so the last mode can still be reported
    // after the display is closed.
    mode.known = kms.width != 0;
    mode.width = kms.mode.hdisplay;
    mode.height = kms.mode.vdisplay;
    mode.switched = kms.switched;
    mode.imageX = kms.imageX;
    mode.imageY = kms.imageY;
    const GpuSquare &square = kms.patch.square;
    // Points into kms.settings, so it holds only until kmsStart replaces the settings.
    mode.photodiodeCorner = square.size > 0 ? kms.settings.photodiode.c_str() : nullptr;
    mode.photodiodeSize = square.size;
    mode.photodiodeX = square.x;
    mode.photodiodeY = square.y;
    mode.photodiodeOnBlack = kms.patch.onBlack;
    mode.imageWidth = kms.width;
    mode.imageHeight = kms.height;
    // Whole hertz: a 59.94 Hz mode is reported as 60, while pacingHz keeps the fraction.
    mode.reportedHz = static_cast<int32_t>(lround(kmsModeMilliHz(kmsModeOf(kms.mode)) / 1000.0));
    mode.pacingHz = kms.milliHz / 1000.0;
    mode.vsync = kms.vsync;
    return mode;
}

bool kmsTriggerFlipSpread(TriggerFlipSpread &spread) {
    // A copy is sorted, so the record itself keeps the order of the frames.
    std::vector<int64_t> values = kms.triggerMinusFlipNs;
    if (values.empty()) {
        return false;
    }
    std::sort(values.begin(), values.end());
    spread.count = values.size();
    // Counts the values below 0, the triggers sent before their flip was latched. For -200, 50 and
    // 300 that is 1, with median 50; an even count takes the upper of the two middle values.
    spread.before =
        static_cast<uint64_t>(std::lower_bound(values.begin(), values.end(), 0) - values.begin());
    spread.minNs = values.front();
    spread.medianNs = values[values.size() / 2];
    spread.maxNs = values.back();
    return true;
}
