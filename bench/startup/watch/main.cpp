// startup_watch X Y RRGGBB PROGRAM [ARGUMENT...]
//
// Starts PROGRAM and prints the milliseconds from just before its start to
// the first moment the screen's pixel at X,Y has the colour RRGGBB, that is,
// to the first frame of its window there; then ends PROGRAM and waits until
// the pixel has another colour again.
//
// The watcher sleeps on the X server's damage reports for the whole screen
// and reads the pixel only when something was drawn: polling the screen would
// take processor time from the very start-up it times, on a small machine a
// noticeable share, and the more of it the longer that start-up is.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Screen {
    xcb_connection_t* x;
    xcb_window_t root;
    xcb_damage_damage_t damage;
    std::uint8_t damageNotify; // the event code of a damage report
};

// The pixel's colour as 0xRRGGBB, or nothing if the server would not say.
std::optional<std::uint32_t> pixelAt(const Screen& screen, int px, int py)
{
    const xcb_get_image_cookie_t cookie = xcb_get_image(screen.x, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root,
        static_cast<std::int16_t>(px), static_cast<std::int16_t>(py), 1, 1, ~0u);
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(screen.x, cookie, nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) < 4)
        return std::nullopt;
    const std::uint8_t* bgrx = xcb_get_image_data(reply.get());
    return std::uint32_t{bgrx[2]} << 16 | std::uint32_t{bgrx[1]} << 8 | bgrx[0];
}

// Waits until the pixel has (equal) or has not the colour, looking again
// after each drawing; returns when that was seen, or nothing at the deadline
// or when the connection fails. The time is that of the report of the
// drawing that made it so.
std::optional<Clock::time_point> waitFor(const Screen& screen, int px, int py, std::uint32_t colour, bool equal,
                                         Clock::time_point deadline)
{
    Clock::time_point drawn = Clock::now();
    for (;;) {
        // Reports of what was drawn before this read are taken back first,
        // so that any drawing after it brings a new report.
        xcb_damage_subtract(screen.x, screen.damage, XCB_NONE, XCB_NONE);
        const auto got = pixelAt(screen, px, py);
        if (got && (*got == colour) == equal)
            return drawn;
        bool reported = false;
        while (!reported) {
            std::unique_ptr<xcb_generic_event_t, FreeReply> event(xcb_poll_for_event(screen.x));
            if (event) {
                reported = (event->response_type & 0x7F) == screen.damageNotify;
                continue;
            }
            if (xcb_connection_has_error(screen.x))
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(screen.x), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
        drawn = Clock::now();
    }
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

    Screen screen{xcb_connect(nullptr, nullptr), 0, 0, 0};
    if (xcb_connection_has_error(screen.x)) {
        std::fprintf(stderr, "startup_watch: cannot open the display\n");
        return 2;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(screen.x, &xcb_damage_id);
    Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        screen.x, xcb_damage_query_version(screen.x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    if (damage == nullptr || !damage->present || !version) {
        std::fprintf(stderr, "startup_watch: the X server has no DAMAGE extension\n");
        return 2;
    }
    screen.root = xcb_setup_roots_iterator(xcb_get_setup(screen.x)).data->root;
    screen.damage = xcb_generate_id(screen.x);
    screen.damageNotify = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    // The root's damage covers what is drawn in every window on it.
    xcb_damage_create(screen.x, screen.damage, screen.root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);

    if (!waitFor(screen, px, py, colour, false, Clock::now() + std::chrono::seconds(10))) {
        std::fprintf(stderr, "startup_watch: the pixel already has that colour\n");
        return 2;
    }

    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
        std::fprintf(stderr, "startup_watch: cannot start %s\n", argv[4]);
        return 2;
    }
    const auto frame = waitFor(screen, px, py, colour, true, start + std::chrono::seconds(30));

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    const bool gone = waitFor(screen, px, py, colour, false, Clock::now() + std::chrono::seconds(10)).has_value();
    xcb_disconnect(screen.x);
    if (!frame || !gone) {
        std::fprintf(stderr, "startup_watch: %s\n", frame ? "the window did not go away" : "no frame within 30 s");
        return 1;
    }
    std::printf("%.2f\n", std::chrono::duration<double, std::milli>(*frame - start).count());
    return 0;
}
