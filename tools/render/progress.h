// A progress bar on standard error, drawn only on a terminal and only once a job has run long
// enough to be worth watching.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace render {

class Progress {
public:
    explicit Progress(int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void setLabel(std::string label) { label_ = std::move(label); }
    // More work than was first expected, such as a tail that goes on; the bar holds until the
    // work done catches up, so it never moves back.
    void grow(int64_t amount) { total_ += amount; }
    void advance(int64_t amount);
    int64_t done() const { return done_; }
    int64_t total() const { return total_; }
    // What the bar shows, 0 to 1: never less than it showed before.
    double fraction() const { return shown_; }
    // Clears the bar so later messages start on a clean line.
    void finish();

private:
    typedef std::chrono::steady_clock Clock;

    int64_t total_;
    int64_t done_ = 0;
    double shown_ = 0.0;
    std::string label_;
    bool terminal_;
    bool drawn_ = false;
    Clock::time_point started_;
    Clock::time_point lastDrawn_;
};

} // namespace render
