// Brings a window up to date at most once a display frame. A change that comes after a quiet frame is shown
// at once; changes that follow closer together are gathered and shown together when the frame is up. The
// run that makes the changes never waits for the window: a request only notes that an update is due.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace program {

class FramePacer : public QObject {
public:
    static constexpr int kFrameMs = 16;  // about 60 updates a second

    explicit FramePacer(std::function<void()> update, QObject* parent = nullptr, int frameMs = kFrameMs);

    // An update is due.
    void request();
    // A due update runs now (the end of a run shows its last state at once).
    void flush();
    bool pending() const { return frame_.isActive(); }

private:
    void run();

    std::function<void()> update_;
    int frameMs_;
    QTimer frame_;
    QElapsedTimer sinceUpdate_;
};

}  // namespace program
