// startup_watch X Y RRGGBB PROGRAM [ARGUMENT...]
//
// Starts PROGRAM and prints the milliseconds from just before its start to
// the first moment the screen's pixel at X,Y has the colour RRGGBB, that is,
// to the first frame of its window there; then ends PROGRAM and waits until
// the pixel has another colour again. The screen is read straight from the X
// server every 0.5 ms, so the figure is not blurred by a tool's own start.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

// The pixel's colour as 0xRRGGBB, or nothing if the server would not say.
std::optional<std::uint32_t> pixelAt(xcb_connection_t* x, xcb_window_t root, int px, int py)
{
    const xcb_get_image_cookie_t cookie = xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
        static_cast<std::int16_t>(px), static_cast<std::int16_t>(py), 1, 1, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, FreeReply> reply(xcb_get_image_reply(x, cookie, nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) < 4)
        return std::nullopt;
    const std::uint8_t* bgrx = xcb_get_image_data(reply.get());
    return std::uint32_t{bgrx[2]} << 16 | std::uint32_t{bgrx[1]} << 8 | bgrx[0];
}

bool waitFor(xcb_connection_t* x, xcb_window_t root, int px, int py, std::uint32_t colour, bool equal,
             Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        const auto got = pixelAt(x, root, px, py);
        if (got && (*got == colour) == equal)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y RRGGBB PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const int px = std::atoi(argv[1]);
    const int py = std::atoi(argv[2]);
    const auto colour = static_cast<std::uint32_t>(std::stoul(argv[3], nullptr, 16));

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "startup_watch: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    if (!waitFor(x, root, px, py, colour, false, Clock::now() + std::chrono::seconds(10))) {
        std::fprintf(stderr, "startup_watch: the pixel already has that colour\n");
        return 2;
    }

    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
        std::fprintf(stderr, "startup_watch: cannot start %s\n", argv[4]);
        return 2;
    }
    const bool shown = waitFor(x, root, px, py, colour, true, start + std::chrono::seconds(30));
    const Clock::time_point frame = Clock::now();

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    const bool gone = waitFor(x, root, px, py, colour, false, Clock::now() + std::chrono::seconds(10));
    xcb_disconnect(x);
    if (!shown || !gone) {
        std::fprintf(stderr, "startup_watch: %s\n", shown ? "the window did not go away" : "no frame within 30 s");
        return 1;
    }
    std::printf("%.2f\n", std::chrono::duration<double, std::milli>(frame - start).count());
    return 0;
}
