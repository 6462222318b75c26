// What the execution engine, the command executors and the run range markers report to the program that
// runs them (the session): the enabling, message boxes, the news that a row is read or that its state or
// progress bar changed.
#pragma once

#include <cstdint>

#include <QString>

namespace program {

class ExecHost {
public:
    virtual ~ExecHost() = default;
    virtual void EnableMenuToolbar(bool enable) = 0;
    // A modal box; an empty caption gives the program's title.
    virtual void messageBox(const QString& text, const QString& caption, uint32_t style) = 0;
    // The script reader made the row the grid's current row: scroll it into view.
    virtual void showRow(int row) = 0;
    // Toolbar values or check marks changed; the progress bar changed.
    virtual void toolbarValuesChanged() = 0;
    virtual void progressChanged() = 0;
};

}  // namespace program
