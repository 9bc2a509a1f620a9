// The Wayland display asked on a connection of its own: whether it lets a client keep the
// screen from blanking, the scales of its outputs, and why it ended SDL's connection.
#include <SDL.h>
#include <SDL_syswm.h>
#include <errno.h>
#include <string.h>
#include <wayland-client.h>

#include <string>

#include <deque>
#include <vector>

#include "platform/desktop/display_system.h"

namespace {
const int MostRounds = 8;  // outputs that keep appearing: the answer is not to be had

struct Output {
    wl_output *output = nullptr;
    int32_t scale = 1;
    int32_t width = 0;  // the current mode, in pixels
    int32_t height = 0;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
};

void onGeometry(void *data, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                const char *, int32_t transform) {
    static_cast<Output *>(data)->transform = transform;
}

void onMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto *output = static_cast<Output *>(data);
        output->width = width;
        output->height = height;
    }
}

void onDone(void *, wl_output *) {}

void onScale(void *data, wl_output *, int32_t factor) {
    static_cast<Output *>(data)->scale = factor;
}

// the events of later versions (name, description) are not bound, whatever the header has
wl_output_listener listenerOfVersion2() {
    wl_output_listener listener = {};
    listener.geometry = onGeometry;
    listener.mode = onMode;
    listener.done = onDone;
    listener.scale = onScale;
    return listener;
}
const wl_output_listener outputListener = listenerOfVersion2();

// Each output is listened to as it is bound, in a deque: one that appears later, during a round
// trip, never moves the ones whose events are on their way.
void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
              uint32_t version) {
    if (strcmp(interface, wl_output_interface.name) != 0 || version < 2) {
        return;
    }
    auto *outputs = static_cast<std::deque<Output> *>(data);
    outputs->emplace_back();
    Output &output = outputs->back();
    output.output =
        static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    if (output.output != nullptr) {
        wl_output_add_listener(output.output, &outputListener, &output);
    }
}

void onGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onInhibitGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
    if (strcmp(interface, "zwp_idle_inhibit_manager_v1") == 0) {
        *static_cast<bool *>(data) = true;
    }
}

const wl_registry_listener inhibitListener = {onInhibitGlobal, onGlobalRemove};
}  // namespace

bool waylandOffersIdleInhibit(bool &offered) {
    offered = false;
    wl_display *connection = wl_display_connect(nullptr);
    if (connection == nullptr) {
        return false;
    }
    wl_registry *registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &inhibitListener, &offered);
    bool ok = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return ok;
}

bool waylandOutputs(std::vector<WaylandOutput> &found) {
    wl_display *connection = wl_display_connect(nullptr);
    if (connection == nullptr) {
        return false;
    }
    std::deque<Output> outputs;
    wl_registry *registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &outputs);
    // the first round trip binds the outputs, the next brings their modes and scales; an output
    // bound during that one needs another
    bool ok = wl_display_roundtrip(connection) >= 0;
    size_t asked = 0;
    for (int round = 0; ok && asked != outputs.size() && round < MostRounds; ++round) {
        asked = outputs.size();
        ok = wl_display_roundtrip(connection) >= 0;
    }
    ok = ok && asked == outputs.size();
    for (Output &output : outputs) {
        // a mode is in the panel's own pixels: a quarter turn shows it the other way round
        bool turned = (output.transform & 1) != 0;
        found.push_back({output.scale, turned ? output.height : output.width,
                         turned ? output.width : output.height});
        if (output.output != nullptr) {
            wl_output_destroy(output.output);
        }
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return ok;
}

std::string displayLossReason(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND) {
        return "";
    }
    int error = wl_display_get_error(info.info.wl.display);
    if (error == 0) {
        return "";
    }
    if (error != EPROTO) {
        return std::string("the connection to the compositor failed: ") + strerror(error);
    }
    const wl_interface *interface = nullptr;
    uint32_t id = 0;
    uint32_t code = wl_display_get_protocol_error(info.info.wl.display, &interface, &id);
    std::string why = "the compositor ended the connection for a protocol error (" +
                      std::string(interface != nullptr ? interface->name : "unknown") + " error " +
                      std::to_string(code) + ") in SDL's use of the display";
    // SDL sizes a full-screen window by the scale of each output it enters: outputs of other
    // scales give it a buffer the compositor refuses
    std::vector<WaylandOutput> outputs;
    if (waylandOutputs(outputs)) {
        std::string scales;
        bool mixed = false;
        for (const WaylandOutput &output : outputs) {
            mixed = mixed || output.scale != outputs.front().scale;
            scales += (scales.empty() ? "" : ", ") + std::to_string(output.scale);
        }
        if (mixed) {
            why += "; the outputs have scales " + scales +
                   ", which SDL's window cannot take together: give every output one scale";
        }
    }
    return why;
}
