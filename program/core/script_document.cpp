// The script window's logic and the script file.
#include "core/script_document.h"

#include "core/program_ui.h"
#include "core/text_file.h"

namespace program {

namespace {
const QColor kCommandBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);

// A command row: an outline node at level 0 in blue bold text; an argument row: plain. Both on white.
ScriptGrid::RowData scriptRow(const QString& text, ScriptRowKind kind) {
    ScriptGrid::RowData row(text);
    row.back = kWhite;
    if (kind == kCommandRow) {
        row.node = true;
        row.fore = kCommandBlue;
        row.bold = true;
    }
    return row;
}
}  // namespace

ScriptDocument::ScriptDocument(ProgramState& state, ProgramUi& ui, QObject* parent)
    : QObject(parent), state_(state), ui_(ui) {}

void ScriptDocument::AddScriptRow(const QString& text, ScriptRowKind kind) {
    auto& g = grid_;
    // An insert row that no longer lies in the grid (it was shortened since INS) ends insert mode: the
    // row is appended instead of being dropped while its argument row lands elsewhere.
    if (state_.g_bInsertMode && kind == kCommandRow && (state_.g_iInsertRow < 0 || state_.g_iInsertRow >= g.Rows()))
        state_.g_bInsertMode = false;
    if (state_.g_bInsertMode) {
        if (kind == kCommandRow) {
            const int at = state_.g_iInsertRow;
            if (!g.setRow(at) || !g.insertRow(at, scriptRow(text, kind))) return;
            ++state_.g_iCommandCount;
        } else {
            if (!g.insertRow(g.Row() + 1, scriptRow(text, kind))) return;
        }
        SetModified(2);
        state_.g_bInsertMode = false;
        return;
    }
    if (kind == kCommandRow) {
        g.insertRow(g.Rows(), scriptRow(text, kind));
        ++state_.g_iCommandCount;
        g.setRow(g.Rows() - 1);
    } else {
        // Directly under the current row; 0 when there is none.
        if (!g.insertRow(g.Row() + 1, scriptRow(text, kind))) return;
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
    state_.g_iSelectedRow = commandOfCurrentRow();
    state_.g_iInsertRow = state_.g_iSelectedRow;
    emit applyCurrentTab();
}

void ScriptDocument::VSFlexGrid1_Click() {
    if (grid_.Rows() < 1) return;
    state_.g_iSelectedRow = commandOfCurrentRow();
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
    TextReadResult read = readTextLines(fileName, kScriptFileLimits);
    if (!read.ok) {
        ui_.messageBox("Error while trying to open the file\n" + fileName + ": " + read.error, "Error",
                       ui::MB_OK | ui::MB_ICONSTOP);
        return false;
    }
    // The rows go after the last row in the file's order, all in one step: adding them one by one under
    // the current row would reverse consecutive argument rows and cost a move of every row below.
    std::vector<ScriptGrid::RowData> rows;
    rows.reserve(read.lines.size());
    int lastCommand = -1;
    for (const QString& line : read.lines) {
        const ScriptRowKind kind = !line.isEmpty() && line[0] == '1' ? kCommandRow : kArgumentRow;
        if (kind == kCommandRow) {
            lastCommand = grid_.Rows() + static_cast<int>(rows.size());
            ++state_.g_iCommandCount;
        }
        rows.push_back(scriptRow(line.size() < 2 ? QString() : line.mid(1), kind));
    }
    if (rows.empty()) return true;
    grid_.appendRows(std::move(rows));
    // As adding them would leave it: the last command added is the current row.
    if (lastCommand >= 0) grid_.setRow(lastCommand);
    SetModified(2);
    return true;
}

}  // namespace program
