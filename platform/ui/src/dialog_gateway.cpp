/*
 * Keeps one process-wide gateway through which dialogs are opened, and supplies a recorder that
 * can stand in its place and log dialogs without showing them. The Qt gateway is created on the
 * first request that finds none installed. The recorder and the windows it hands out share one
 * locked state, so a window's edits, paints and destruction appear in the recorder's snapshots. A
 * scoped recorder installs itself and puts the former gateway back when it ends, so nested scopes
 * must end in reverse order.
 */
#include "ui/dialog_gateway.h"

#include <mutex>

#include "ui/qt_dialogs.h"

namespace ui {

const ControlTemplate* DialogTemplate::control(int id) const {
    for (const auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

std::string controlObjectName(int id) { return "control" + std::to_string(id); }

// ---- the installed gateway ----

namespace {

std::mutex gatewayMutex;
std::shared_ptr<DialogGateway> installed;

}  // namespace

void setDialogGateway(std::shared_ptr<DialogGateway> gateway) {
    std::lock_guard lock(gatewayMutex);
    installed = std::move(gateway);
}

// Returns shared ownership, so a caller can finish with its gateway even if another is installed
// meanwhile.
std::shared_ptr<DialogGateway> dialogGateway() {
    std::lock_guard lock(gatewayMutex);
    if (!installed) installed = std::make_shared<QtDialogGateway>();
    return installed;
}

// ---- the recorder ----

struct DialogRecorder::State {
    mutable std::mutex mutex;
    std::vector<Window> windows;
    std::vector<DialogTemplate> modalRuns;
};

namespace {

class RecordedWindow final : public DialogWindow {
public:
    RecordedWindow(std::shared_ptr<DialogRecorder::State> state, size_t index)
        : state_(std::move(state)), index_(index) {}
    // Destruction only marks the entry. It stays in the list, which keeps the indexes of later
    // windows valid.
    ~RecordedWindow() override { edit([](DialogRecorder::Window& w) { w.destroyed = true; }); }

    void setCaption(const std::string& caption) override {
        edit([&](DialogRecorder::Window& w) { w.caption = caption; });
    }
    void setControlText(int id, const std::string& text) override {
        edit([&](DialogRecorder::Window& w) { w.texts[id] = text; });
    }
    void show() override {
        edit([](DialogRecorder::Window& w) { w.shown = true; });
    }
    void repaint() override {
        // Snapshots all texts at this moment. Showing a window adds no paint here, and texts set
        // but never repainted do not appear in the paints.
        edit([](DialogRecorder::Window& w) { w.paints.push_back(w.texts); });
    }

private:
    template <class F>
    void edit(F f) {
        std::lock_guard lock(state_->mutex);
        // A recorder cleared while the window lived no longer knows it.
        if (index_ < state_->windows.size()) f(state_->windows[index_]);
    }

    std::shared_ptr<DialogRecorder::State> state_;
    size_t index_;
};

}  // namespace

// Gives one entry per paint, oldest first, with an empty string where that paint had no text for
// the id, so positions match paint numbers.
std::vector<std::string> DialogRecorder::Window::paintedTexts(int id) const {
    std::vector<std::string> out;
    for (const auto& paint : paints) {
        auto it = paint.find(id);
        out.push_back(it == paint.end() ? std::string() : it->second);
    }
    return out;
}

DialogRecorder::DialogRecorder(int modalAnswer) : modalAnswer_(modalAnswer), state_(std::make_shared<State>()) {}

std::unique_ptr<DialogWindow> DialogRecorder::createModeless(const DialogTemplate& dialog) {
    std::lock_guard lock(state_->mutex);
    Window w;
    w.dialog = dialog;
    w.caption = dialog.caption;
    // Controls with a negative id cannot be addressed later, so their text stays in the template
    // only. If an id repeats, the last text wins.
    for (const auto& c : dialog.controls)
        if (c.id >= 0) w.texts[c.id] = c.text;
    state_->windows.push_back(std::move(w));
    return std::make_unique<RecordedWindow>(state_, state_->windows.size() - 1);
}

int DialogRecorder::runModal(const DialogTemplate& dialog) {
    std::lock_guard lock(state_->mutex);
    state_->modalRuns.push_back(dialog);
    return modalAnswer_;
}

std::vector<DialogRecorder::Window> DialogRecorder::windows() const {
    std::lock_guard lock(state_->mutex);
    return state_->windows;
}

std::vector<DialogTemplate> DialogRecorder::modalRuns() const {
    std::lock_guard lock(state_->mutex);
    return state_->modalRuns;
}

// Counts windows not yet destroyed, including those never shown.
int DialogRecorder::openWindows() const {
    std::lock_guard lock(state_->mutex);
    int open = 0;
    for (const auto& w : state_->windows)
        if (!w.destroyed) ++open;
    return open;
}

void DialogRecorder::clear() {
    // Windows still open go on recording into the old state, which they keep alive.
    state_ = std::make_shared<State>();
}

ScopedDialogRecorder::ScopedDialogRecorder(int modalAnswer)
    : recorder_(std::make_shared<DialogRecorder>(modalAnswer)) {
    {
        std::lock_guard lock(gatewayMutex);
        // Reads the variable directly, since dialogGateway() would create the Qt gateway. A null
        // is kept and restored as null.
        previous_ = installed;
    }
    setDialogGateway(recorder_);
}

ScopedDialogRecorder::~ScopedDialogRecorder() { setDialogGateway(previous_); }

}  // namespace ui
