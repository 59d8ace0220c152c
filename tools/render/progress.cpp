/*
 * Counts the work done and redraws the bar at limited intervals measured on a steady clock. The
 * count is kept even without a terminal; just the drawing is skipped.
 */
#include "tools/render/progress.h"

#include <cstdio>
#include <unistd.h>

namespace render {
namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(400); // short jobs show no bar at all
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

} // namespace

Progress::Progress(int64_t total)
    : total_(total > 0 ? total : 0), terminal_(isatty(STDERR_FILENO) == 1), started_(Clock::now()),
      lastDrawn_(started_) {}

Progress::~Progress() {
    finish();
}

void Progress::advance(int64_t amount) {
    done_ += amount;
    // Testing for completion first also keeps a total of 0 from being divided by.
    const double reached = done_ >= total_ ? 1.0 : static_cast<double>(done_) / total_;
    if (reached > shown_) shown_ = reached;
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    if (now - started_ < kQuietStart || (drawn_ && now - lastDrawn_ < kRedrawEvery)) return;
    lastDrawn_ = now;
    drawn_ = true;
    const int filled = static_cast<int>(shown_ * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    // \r goes back to the line's start and \033[K erases the previous bar, so a shorter label
    // leaves no remains.
    std::fprintf(stderr, "\r\033[K[%s] %3d%% %s", bar, static_cast<int>(shown_ * 100.0),
                 label_.c_str());
    std::fflush(stderr);
}

void Progress::finish() {
    // Makes repeated calls harmless, such as the destructor's after an explicit one.
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace render
