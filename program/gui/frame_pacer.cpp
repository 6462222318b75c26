/*
 * Limits how often an update callback runs: a request after a quiet spell runs it at once,
 * requests that follow too closely share one delayed run, and flush brings a waiting run forward.
 */
#include "gui/frame_pacer.h"

namespace program {

FramePacer::FramePacer(std::function<void()> update, QObject* parent, int frameMs)
    : QObject(parent), update_(std::move(update)), frameMs_(frameMs) {
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, &FramePacer::run);
}

void FramePacer::request() {
    if (frame_.isActive()) return;
    // Before the first run the clock is invalid, and a full frame is assumed so that the update
    // runs at once.
    const qint64 since = sinceUpdate_.isValid() ? sinceUpdate_.elapsed() : frameMs_;
    if (since >= frameMs_)
        run();
    else
        frame_.start(int(frameMs_ - since));
}

void FramePacer::flush() {
    if (frame_.isActive()) run();
}

void FramePacer::run() {
    frame_.stop();
    // Restarted before the update, so a request made inside it waits for the next frame instead of
    // recursing.
    sinceUpdate_.start();
    update_();
}

}  // namespace program
