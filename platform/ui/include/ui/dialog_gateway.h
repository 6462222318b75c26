// Windows described as dialog templates (the control's firmware progress dialog and about box) are
// shown through one gateway: Qt windows in a host that has a QApplication, nothing at all
// without one, and a recorder that tests install so that nothing ever waits for a user.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// Geometry in dialog units: a horizontal unit is a quarter of the dialog font's average character
// width, a vertical unit an eighth of its height.
struct DluRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const DluRect&, const DluRect&) = default;
};

enum class ControlKind { Text, Icon, Button };

// Text alignment inside a static text control.
enum TextAlign : uint32_t {
    AlignLeft = 0,
    AlignCentre = 1,         // horizontally
    AlignVCentre = 2,        // vertically
};

struct ControlTemplate {
    ControlKind kind = ControlKind::Text;
    int id = -1;       // -1: a static control without an identifier of its own
    std::string text;  // the text; for an icon the image's resource path
    DluRect rect;
    uint32_t align = AlignLeft;
    bool defaultButton = false;
};

enum class FrameKind {
    Popup,  // a top-level window with a caption and a modal frame
    Child,  // a child window without caption, placed in a window of the host's
};

struct DialogTemplate {
    int resourceId = 0;
    std::string caption;
    std::string fontFace;
    int pointSize = 8;
    DluRect rect;  // the position is relative to the owner (the screen for a window without one)
    FrameKind frame = FrameKind::Popup;
    bool systemMenu = false;
    bool toolWindow = false;
    bool centred = false;     // on the screen, overriding the position
    bool foreground = false;  // brought to the foreground when shown
    std::vector<ControlTemplate> controls;

    const ControlTemplate* control(int id) const;
};

// Object name of a control's widget, so that hosts and tests find it: "control201".
std::string controlObjectName(int id);

// A modeless window built from a template. Destroying the object destroys the window.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setControlText(int id, const std::string& text) = 0;
    virtual void show() = 0;
    // Draws the whole window at once (no background erase, no waiting for the event loop).
    virtual void repaint() = 0;
};

class DialogGateway {
public:
    virtual ~DialogGateway() = default;
    // Never null: a gateway that cannot show anything hands out a window that does nothing.
    virtual std::unique_ptr<DialogWindow> createModeless(const DialogTemplate& dialog) = 0;
    // Runs the dialog modally until it closes; the identifier of the button that closed it, or 0 when
    // nothing could be shown.
    virtual int runModal(const DialogTemplate& dialog) = 0;
};

// Installs the process's gateway; nullptr restores the default (Qt windows when a QApplication
// exists, nothing otherwise).
void setDialogGateway(std::shared_ptr<DialogGateway> gateway);
std::shared_ptr<DialogGateway> dialogGateway();

// Keeps every window and modal run, answers modal runs with a button, and shows nothing.
class DialogRecorder : public DialogGateway {
public:
    struct Window {
        DialogTemplate dialog;
        std::string caption;                                 // as it stands now
        bool shown = false;                                  // show() was called
        bool destroyed = false;
        std::map<int, std::string> texts;                    // control texts as they stand now
        std::vector<std::map<int, std::string>> paints;      // the control texts at each repaint
        // The text of one control at each repaint, in order.
        std::vector<std::string> paintedTexts(int id) const;
    };

    explicit DialogRecorder(int modalAnswer = 1);

    std::unique_ptr<DialogWindow> createModeless(const DialogTemplate& dialog) override;
    int runModal(const DialogTemplate& dialog) override;

    std::vector<Window> windows() const;
    std::vector<DialogTemplate> modalRuns() const;
    int openWindows() const;  // created and not yet destroyed
    void clear();

    struct State;

private:
    int modalAnswer_;
    std::shared_ptr<State> state_;
};

// Installs a recorder for the lifetime of the guard (tests, benchmarks).
class ScopedDialogRecorder {
public:
    explicit ScopedDialogRecorder(int modalAnswer = 1);
    ~ScopedDialogRecorder();
    ScopedDialogRecorder(const ScopedDialogRecorder&) = delete;
    ScopedDialogRecorder& operator=(const ScopedDialogRecorder&) = delete;
    DialogRecorder& operator*() const { return *recorder_; }
    DialogRecorder* operator->() const { return recorder_.get(); }

private:
    std::shared_ptr<DialogRecorder> recorder_;
    std::shared_ptr<DialogGateway> previous_;
};

}  // namespace ui
