// The script: the logic of the script window over its grid. Rows come in through AddScriptRow (the command
// editor, the picture list) in append or insert mode, and from a script file in the file's order; the
// window's editing buttons move, delete and insert commands; SetModified keeps the new/modified state and
// the caption; Save and OpenScript read and write the ScriptFile ("1"/"2" + the row's text, CR LF after
// every line).
//
// A row's kind is told by its bold font: bold rows are commands (kind 1), all others arguments (kind 2).
#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "core/program_state.h"
#include "core/script_grid.h"

namespace program {

class ProgramUi;

using ScriptRowKind = int16_t;
inline constexpr ScriptRowKind kCommandRow = 1;
inline constexpr ScriptRowKind kArgumentRow = 2;

// The command words of a script, compared exactly.
namespace words {
inline constexpr const char* Load = "Load";
inline constexpr const char* LoadAndReset = "Load and Reset";
inline constexpr const char* Clear = "Clear";
inline constexpr const char* ClearAndReset = "Clear and Reset";
inline constexpr const char* Reset = "Reset";
inline constexpr const char* FloatMirrors = "Float Mirrors";
inline constexpr const char* Image = "Image";
inline constexpr const char* ImageMirror = "Image ( Mirror )";
inline constexpr const char* ExposeAndReset = "Expose and Reset";
}  // namespace words

// The editing buttons of the script window, by their index.
enum class GridControl : int16_t { Up = 0, Down = 1, First = 2, Last = 3, Delete = 4, Insert = 5 };

class ScriptDocument : public QObject {
    Q_OBJECT
public:
    ScriptDocument(ProgramState& state, ProgramUi& ui, QObject* parent = nullptr);

    ScriptGrid& grid() { return grid_; }
    const ScriptGrid& grid() const { return grid_; }

    void AddScriptRow(const QString& text, ScriptRowKind kind);
    void AddScriptRow(const std::string& text, ScriptRowKind kind) { AddScriptRow(QString::fromStdString(text), kind); }
    void cmdGridControls_Click(GridControl index);
    void DeleteCommand(int command);
    void InsertCommand();
    // The user selected a row of the grid (a click or the keyboard).
    void VSFlexGrid1_Click();

    void ConfigFolderTree();
    void SetFilename(const std::string& fileName);
    const std::string& GetFilename() const { return m_sFileName; }
    void SetModified(int16_t iModified);
    bool IsScriptModified() const { return m_bIsModified; }
    bool IsScriptNew() const { return m_bIsNew; }
    const QString& caption() const { return caption_; }

    // The script file. Each reports its own failure in a message box and returns false.
    bool Save(const std::string& fileName);
    // Appends the file's rows after the last row, in the file's order (it does not empty the grid). A
    // file that cannot be read, or is no script file, adds nothing.
    bool OpenScript(const std::string& fileName);

signals:
    // InsertCommand: the command editor's Apply for its current tab runs now (connected directly, so
    // the rows it adds land in insert mode before InsertCommand returns).
    void applyCurrentTab();
    void captionChanged(const QString& caption);
    // A marker's button and check mark were released by deleting its command.
    void markersChanged();
    // The grid asks its view to show a command that was acted on.
    void showRow(int row);

private:
    int commandOfCurrentRow() const { return grid_.nodeOf(grid_.Row()); }
    ProgramState& state_;
    ProgramUi& ui_;
    ScriptGrid grid_;
    std::string m_sFileName;
    bool m_bIsNew = false;
    bool m_bIsModified = false;
    QString caption_ = "Script";
};

}  // namespace program
