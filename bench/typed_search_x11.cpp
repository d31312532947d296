// 包含文字 as a user meets it: keys sent to the running program through the X server (XTest), the
// list's region read back from the screen until it stops changing. The figure is the time from
// the last key of a word to the last change of the list after it: when the list shows the answer.
// Nothing of the program is linked; it is measured from outside, as a typist would wait.
//
// Usage (the program shown on DISPLAY, the search box focused, 包含文字 chosen):
//   typed_search_x11 WORD ROUNDS X,Y,WIDTH,HEIGHT [X,Y,WIDTH,HEIGHT ...]
// WORD: lower-case letters, digits, '-' or '.'. The regions: the list's and the status bar's on the
// screen (not the search box: its cursor blinks).
// Each round empties the box (Ctrl+A, BackSpace), waits for the list to settle, types WORD at a
// typist's pace (60 ms a key) and times the answer. Prints each round and the median, min and max.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Area {
    int x, y, width, height;
};

unsigned long long regionHash(Display *display, int x, int y, int width, int height)
{
    XImage *image =
        XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned long long hash = 1469598103934665603ull;
    const size_t bytes = size_t(image->bytes_per_line) * size_t(image->height);
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ static_cast<unsigned char>(image->data[i])) * 1099511628211ull;
    XDestroyImage(image);
    return hash;
}

void key(Display *display, KeySym sym, bool control = false)
{
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (control)
        XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
}

KeySym symOf(char c)
{
    if (c == '-')
        return XK_minus;
    if (c == '.')
        return XK_period;
    const char name[2] = {c, 0};
    return XStringToKeysym(name);
}

unsigned long long screenHash(Display *display, const std::vector<Area> &regions)
{
    unsigned long long hash = 0;
    for (const Area &r : regions)
        hash = hash * 31 + regionHash(display, r.x, r.y, r.width, r.height);
    return hash;
}

// Reads the regions until they have not changed for quietMs; the time of their last change.
Clock::time_point settle(Display *display, const std::vector<Area> &regions, double quietMs, unsigned long long *last)
{
    Clock::time_point changed = Clock::now();
    *last = screenHash(display, regions);
    while (msSince(changed, Clock::now()) < quietMs) {
        const unsigned long long now = screenHash(display, regions);
        if (now != *last) {
            *last = now;
            changed = Clock::now();
        }
    }
    return changed;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: typed_search_x11 WORD ROUNDS X,Y,WIDTH,HEIGHT [X,Y,WIDTH,HEIGHT ...]\n");
        return 2;
    }
    const std::string word = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));
    std::vector<Area> regions;
    for (int i = 3; i < argc; ++i) {
        Area r{};
        if (std::sscanf(argv[i], "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) != 4) {
            std::fprintf(stderr, "not a region: %s\n", argv[i]);
            return 2;
        }
        regions.push_back(r);
    }
    Display *display = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "no X display with XTest\n");
        return 1;
    }
    std::vector<double> times;
    unsigned long long all = 0, answer = 0, previousAnswer = 0;
    for (int round = 0; round < rounds; ++round) {
        key(display, XK_a, true);
        key(display, XK_BackSpace);
        settle(display, regions, 1500, &all);
        Clock::time_point lastKey;
        for (size_t i = 0; i < word.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            key(display, symOf(word[i]));
            lastKey = Clock::now();
        }
        const Clock::time_point shown = settle(display, regions, 1500, &answer);
        // Every round must end on the same answer, and it must not be the whole list.
        if (answer == all || (round > 0 && answer != previousAnswer)) {
            std::fprintf(stderr, "round %d: the list did not settle on the answer\n", round + 1);
            return 1;
        }
        previousAnswer = answer;
        const double ms = std::max(0.0, msSince(lastKey, shown));
        times.push_back(ms);
        std::printf("round %d: last key -> answer shown %.1f ms\n", round + 1, ms);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("typed 包含文字 \"%s\", whole program: median %.1f ms (min %.1f, max %.1f)\n", word.c_str(),
                sorted[sorted.size() / 2], sorted.front(), sorted.back());
    XCloseDisplay(display);
    return 0;
}
