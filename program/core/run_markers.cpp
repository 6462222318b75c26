#include "core/run_markers.h"

namespace program {

namespace {
const QString kStart = QStringLiteral("start");
const QString kEnd = QStringLiteral("end");
}  // namespace

void RunMarkers::toggle(bool start) {
    bool& pressed = start ? state_.toolbar.setStartPressed : state_.toolbar.setEndPressed;
    bool& checked = start ? state_.mnuExecSetStartChecked : state_.mnuExecSetEndChecked;
    if (pressed) {
        const int node = grid_.nodeOf(state_.g_iSelectedRow);
        if (node < 0) {
            // Nothing to mark (no row selected yet, or it is gone): the press is undone, so that the count
            // stays equal to the marker keys in the grid.
            pressed = false;
            checked = false;
        } else {
            grid_.setPicture(node, start ? StartMarkerImage : EndMarkerImage);
            grid_.setKey(node, start ? kStart : kEnd);
            ++state_.g_iMarkerCount;
            checked = true;
        }
    } else {
        ClearMarker(start ? kStart : kEnd);
        --state_.g_iMarkerCount;
        checked = false;
    }
    host_.toolbarValuesChanged();
}

void RunMarkers::ClearMarker(const QString& key) {
    // Command rows sit at even indexes in a script of pairs; the scan relies on that.
    for (int row = 0; row < grid_.Rows() - 1; row += 2) {
        const int node = grid_.nodeOf(row);
        if (node >= 0 && grid_.key(node) == key) {
            grid_.setPicture(node, 0);
            grid_.setKey(node, QString());
        }
    }
}

void RunMarkers::Set_StartEnd() {
    const int rows = grid_.Rows();
    state_.m_iStartRow = -1;
    state_.m_iEndRow = rows - 1;
    if (state_.g_iMarkerCount == 0) return;
    int start = 0, end = rows - 2;
    for (int row = 0; row < rows - 1; row += 2) {
        const int node = grid_.nodeOf(row);
        if (node < 0) continue;
        const QString key = grid_.key(node);
        if (key == kStart)
            start = row;
        else if (key == kEnd)
            end = row;
    }
    if (start < end) {
        state_.m_iStartRow = start - 1;
        state_.m_iEndRow = end + 1;
        return;
    }
    // Markers in the wrong order: they go, and the whole grid runs.
    state_.toolbar.setStartPressed = state_.toolbar.setEndPressed = false;
    state_.mnuExecSetStartChecked = state_.mnuExecSetEndChecked = false;
    ClearMarker(kStart);
    ClearMarker(kEnd);
    state_.g_iMarkerCount = 0;
    host_.toolbarValuesChanged();
}

}  // namespace program
