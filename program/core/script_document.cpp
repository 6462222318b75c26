// The script window's logic and the script file.
#include "core/script_document.h"

#include "core/program_ui.h"
#include "core/text_file.h"

namespace program {

namespace {
const QColor kCommandBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);
}  // namespace

ScriptDocument::ScriptDocument(ProgramState& state, ProgramUi& ui, QObject* parent)
    : QObject(parent), state_(state), ui_(ui) {}

void ScriptDocument::AddScriptRow(const QString& text, ScriptRowKind kind) {
    auto& g = grid_;
    if (state_.g_bInsertMode) {
        if (kind == kCommandRow) {
            const int at = state_.g_iInsertRow;
            // A stale insert row outside the grid fails like the grid would: nothing added, mode kept.
            if (!g.setRow(at) || !g.AddItem(text, at)) return;
            g.setIsSubtotal(at, true, 0);
            g.setCellForeColor(at, at, kCommandBlue);
            g.setCellFontBold(at, at, true);
            g.setCellBackColor(at, at, kWhite);
            ++state_.g_iCommandCount;
        } else {
            const int at = g.Row() + 1;
            if (!g.AddItem(text, at)) return;
            g.setCellBackColor(at, at, kWhite);
        }
        SetModified(2);
        state_.g_bInsertMode = false;
        return;
    }
    if (kind == kCommandRow) {
        g.AddItem(text);
        ++state_.g_iCommandCount;
        const int last = g.Rows() - 1;
        g.setIsSubtotal(last, true, 0);
        g.setRow(last);
        g.setCellForeColor(last, last, kCommandBlue);
        g.setCellFontBold(last, last, true);
        g.setCellBackColor(last, last, kWhite);
    } else {
        const int at = g.Row() + 1;  // 0 when there is no current row
        if (!g.AddItem(text, at)) return;
        g.setCellBackColor(at, at, kWhite);
    }
    SetModified(2);
}

void ScriptDocument::cmdGridControls_Click(GridControl index) {
    if (grid_.Rows() == 0) return;
    const int command = commandOfCurrentRow();
    if (command < 0) return;  // an argument row above every command: the grid has no node to act on
    int shown = command;
    switch (index) {
    case GridControl::Up:
    case GridControl::Down:
    case GridControl::First:
    case GridControl::Last: {
        static constexpr ScriptGrid::NodeMove moves[] = {ScriptGrid::NodeMove::Up, ScriptGrid::NodeMove::Down,
                                                         ScriptGrid::NodeMove::First, ScriptGrid::NodeMove::Last};
        shown = grid_.moveNode(command, moves[static_cast<int>(index)]);
        if (shown < 0) return;  // the first command up, the last one down: nothing changes
        break;
    }
    case GridControl::Delete:
        DeleteCommand(command);
        SetModified(2);
        return;
    case GridControl::Insert:
        InsertCommand();
        shown = state_.g_iInsertRow;
        break;
    }
    SetModified(2);
    grid_.setRow(shown);
    emit showRow(shown);
}

void ScriptDocument::DeleteCommand(int command) {
    const QString key = grid_.key(command);
    if (key == "start" || key == "end") {
        const bool start = key == "start";
        (start ? state_.toolbar.setStartPressed : state_.toolbar.setEndPressed) = false;
        (start ? state_.mnuExecSetStartChecked : state_.mnuExecSetEndChecked) = false;
        --state_.g_iMarkerCount;
        emit markersChanged();
    }
    const int last = grid_.lastChildOf(command);
    int count = last < 0 ? 1 : last - command + 1;
    if (count < 1) count = 1;
    for (int i = 0; i < count; ++i) grid_.RemoveItem(command);
    --state_.g_iCommandCount;
}

void ScriptDocument::InsertCommand() {
    state_.g_bInsertMode = true;
    state_.g_iSelectedRow = static_cast<int16_t>(commandOfCurrentRow());
    state_.g_iInsertRow = state_.g_iSelectedRow;
    if (applyCurrentTab) applyCurrentTab();
}

void ScriptDocument::VSFlexGrid1_Click() {
    if (grid_.Rows() < 1) return;
    state_.g_iSelectedRow = static_cast<int16_t>(commandOfCurrentRow());
}

void ScriptDocument::ConfigFolderTree() { grid_.Clear(); }

void ScriptDocument::SetFilename(const std::string& fileName) {
    m_sFileName = fileName;
    SetModified(0);
}

void ScriptDocument::SetModified(int16_t iModified) {
    switch (iModified) {
    case 1: m_bIsNew = true; m_bIsModified = false; break;
    case 2: m_bIsModified = true; break;
    case 3: m_bIsNew = false; m_bIsModified = false; break;
    default: break;
    }
    QString caption = "Script - ";
    caption += m_sFileName.empty() ? QString("<New Script File>") : QString::fromStdString(m_sFileName);
    if (m_bIsModified) caption += "*";
    if (caption != caption_) {
        caption_ = caption;
        emit captionChanged(caption_);
    }
}

bool ScriptDocument::Save(const std::string& fileName) {
    std::string error;
    const bool ok = writeTextLines(fileName, grid_.Rows(), [this](int row) {
        return QString(grid_.isBold(row) ? "1" : "2") + grid_.TextMatrix(row);
    }, &error);
    if (grid_.Rows() > 0) grid_.setRow(grid_.Rows() - 1);
    if (!ok) {
        ui_.messageBox("Error while saving the script\n" + fileName + ": " + error, "Error", ui::MB_OK | ui::MB_ICONSTOP);
        return false;
    }
    return true;
}

bool ScriptDocument::OpenScript(const std::string& fileName) {
    TextReadResult read = readTextLines(fileName);
    if (!read.ok) {
        ui_.messageBox("Error while trying to open the file\n" + fileName + ": " + read.error, "Error",
                       ui::MB_OK | ui::MB_ICONSTOP);
        return false;
    }
    for (const QString& line : read.lines) {
        const ScriptRowKind kind = !line.isEmpty() && line[0] == '1' ? kCommandRow : kArgumentRow;
        AddScriptRow(line.size() < 2 ? QString() : line.mid(1), kind);
    }
    return true;
}

}  // namespace program
