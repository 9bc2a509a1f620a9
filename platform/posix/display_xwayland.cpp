// XWayland shows its X clients the output in the compositor's scaled units: at an output scale
// of 2 a full-screen X window of 800x600 covers 1600x1200 pixels, stretched. No X request tells
// it; the Wayland display behind XWayland does.
#include <string.h>
#include <wayland-client.h>

#include <vector>

#include "platform/desktop/display_system.h"

namespace {
struct Output {
    wl_output *output = nullptr;
    int32_t scale = 1;
    int32_t width = 0;  // the current mode, in pixels
    int32_t height = 0;
};

void onGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                const char *, int32_t) {}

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

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
              uint32_t version) {
    if (strcmp(interface, wl_output_interface.name) != 0 || version < 2) {
        return;
    }
    auto *outputs = static_cast<std::vector<Output> *>(data);
    outputs->emplace_back();
    outputs->back().output =
        static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
}

void onGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};
}  // namespace

bool xwaylandOutputs(std::vector<WaylandOutput> &found) {
    wl_display *connection = wl_display_connect(nullptr);
    if (connection == nullptr) {
        return false;
    }
    std::vector<Output> outputs;  // complete after the first round trip, then listened to
    wl_registry *registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &outputs);
    bool ok = wl_display_roundtrip(connection) >= 0;
    for (Output &output : outputs) {
        wl_output_add_listener(output.output, &outputListener, &output);
    }
    ok = ok && wl_display_roundtrip(connection) >= 0;
    for (Output &output : outputs) {
        found.push_back({output.scale, output.width, output.height});
        wl_output_destroy(output.output);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return ok;
}
