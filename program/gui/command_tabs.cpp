/*
 * Builds the four-tab command editor and turns what the user selects into script rows. The Load,
 * Reset and Clear pages share one builder and one set of handlers, which find their controls
 * through the tab number, while the float page has only a button. The constructor sets most of the
 * starting state before it connects the option handlers, so that order matters. Afterwards a
 * change of option decides which argument controls are usable, and an Apply reads the options and
 * boxes and passes the rows out through the hooks.
 */
#include "gui/command_tabs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QValidator>

#include <limits>

#include "core/block_list.h"
#include "core/layout.h"
#include "core/script_document.h"

namespace program {

namespace {

// A caption-less frame.
QFrame* Frame(QWidget* parent, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(geometry);
    return frame;
}

QRadioButton* Option(QWidget* parent, const QString& caption, const QString& name, const QRect& geometry) {
    auto* option = new QRadioButton(caption, parent);
    option->setObjectName(name);
    option->setGeometry(geometry);
    return option;
}

// The block-list filter counts in 16 bits: a box refuses any change that would make its text longer
// than that, so a paste of such a text leaves the box as it was.
class BlockListLength : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit undoes an edit that is judged Invalid and emits inputRejected. A text of exactly
    // kMaxBlockListLength characters still passes.
    State validate(QString& input, int&) const override {
        return input.size() > kMaxBlockListLength ? Invalid : Acceptable;
    }
};

}  // namespace

// The base colour is set for all three groups because Qt paints a disabled box from the Disabled
// group and an enabled one from Active or Inactive. Setting only one would let the colour change
// with the window's focus.
void SetBoxEnabled(QLineEdit* box, bool enabled) {
    box->setEnabled(enabled);
    QPalette palette = box->palette();
    const QColor colour = enabled ? QColor(255, 255, 255) : QApplication::palette().color(QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, QPalette::Base, colour);
    box->setPalette(palette);
}

// addScriptRow and checkBlockList are called without a test, so both must be set before an Apply
// needs them; only refuse may stay empty.
CommandTabs::CommandTabs(Hooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName("CommandTabs");
    sstCommands_ = new QTabWidget(this);
    sstCommands_->setObjectName("sstCommands");
    sstCommands_->setGeometry(twipsRect(120, 3240, 4400, 3800));
    sstCommands_->tabBar()->setExpanding(true);
    sstCommands_->setStyleSheet(QString("QTabBar::tab { height: %1px; }").arg(twipsToPixels(520) - 8));

    // Load: the command options above the arguments.
    QWidget* load = buildArgumentTab(LoadTab, 720);
    QFrame* loadCommands = Frame(load, twipsRect(120, 120, 3500, 480));
    optLoadCom_[0] = Option(loadCommands, "Load", "optLoadCom_0", twipsRect(120, 90, 1200, 300));
    optLoadCom_[1] = Option(loadCommands, "Load and Reset", "optLoadCom_1", twipsRect(1560, 90, 1800, 300));
    sstCommands_->addTab(load, "&Load");

    // Reset has no command options, so its arguments start at 120. On Load and Clear the command
    // frame ends at 120 + 480 = 600 twips, and the arguments start below it at 720.
    sstCommands_->addTab(buildArgumentTab(ResetTab, 120), "&Reset");

    QWidget* clear = buildArgumentTab(ClearTab, 720);
    QFrame* clearCommands = Frame(clear, twipsRect(120, 120, 3500, 480));
    optClrCom_[0] = Option(clearCommands, "Clear", "optClrCom_0", twipsRect(120, 90, 1200, 300));
    optClrCom_[1] = Option(clearCommands, "Clear and Reset", "optClrCom_1", twipsRect(1560, 90, 1800, 300));
    sstCommands_->addTab(clear, "&Clear");

    auto* floatTab = new QWidget;
    QFrame* parkFrame = Frame(floatTab, twipsRect(120, 120, 4000, 2400));
    cmdPark_ = new QPushButton("&Float Mirrors", parkFrame);
    cmdPark_->setObjectName("cmdPark");
    cmdPark_->setGeometry(twipsRect(1090, 710, 1815, 975));
    connect(cmdPark_, &QPushButton::clicked, this, &CommandTabs::cmdPark_Click);
    sstCommands_->addTab(floatTab, "&Float Mirrors");

    // Each tab's command options exclude only each other.
    for (auto* pair : {&optLoadCom_, &optClrCom_}) {
        auto* group = new QButtonGroup(this);
        for (QRadioButton* option : *pair) group->addButton(option);
    }

    // The state when the window opens: Reset keeps its design state (its spinner usable although
    // "Global" is selected); Clear has "Clear" and "Global"; Load runs its option handlers and stays
    // disabled until EnableTab.
    optRes(2)->setChecked(true);
    // The option handlers are not connected yet, so checking "Global" has changed no box; the
    // boxes are set by hand here and for Clear below.
    SetBoxEnabled(txtResSingle(), false);
    SetBoxEnabled(txtResMultiple(), false);
    optClrCom_[0]->setChecked(true);
    optClrArg(2)->setChecked(true);
    SetBoxEnabled(txtClrSingle(), false);
    SetBoxEnabled(txtClrMultiple(), false);
    scrChangeBlocks(ClearTab)->setEnabled(false);

    SetBoxEnabled(txtSingle(), false);
    SetBoxEnabled(txtMultiple(), false);
    for (auto* option : optLoadCom_) option->setEnabled(false);
    for (auto* option : args_[LoadTab].option) option->setEnabled(false);
    apply_[LoadTab]->setEnabled(false);

    // Option handlers run on every selection, also the program's own.
    for (int tab = 0; tab < 3; ++tab)
        for (int i = 0; i < 3; ++i)
            connect(args_[static_cast<size_t>(tab)].option[static_cast<size_t>(i)], &QRadioButton::toggled, this,
                    [this, tab, i](bool on) { if (on) ArgumentOption_Click(tab, i); });

    // Form_Load step 2: "Load", then "Global" (whose handler disables and empties the Load tab's boxes).
    optLoadCom_[0]->setChecked(true);
    // This must come after the connections: the change from unchecked to checked emits toggled,
    // which runs ArgumentOption_Click(LoadTab, 2). That the option is disabled does not matter,
    // since this only blocks the user's input.
    optLoadArg(2)->setChecked(true);
    sstCommands_->setCurrentIndex(LoadTab);
}

// Fills args_[tab] and apply_[tab], which the accessors and handlers read later. The tab number
// also indexes the name tables and the handler table, so it must be LoadTab, ResetTab or ClearTab,
// and the tables must keep that order. The page is returned without a parent; addTab gives it to
// the tab control.
QWidget* CommandTabs::buildArgumentTab(int tab, int argumentTop) {
    static const char* const kSingle[] = {"txtSingle", "txtResSingle", "txtClrSingle"};
    static const char* const kMultiple[] = {"txtMultiple", "txtResMultiple", "txtClrMultiple"};
    static const char* const kOptions[] = {"optLoadArg", "optRes", "optClrArg"};
    static const char* const kApply[] = {"cmdApply", "cmdResApply", "cmdClrApply"};

    auto* page = new QWidget;
    Arguments& a = args_[static_cast<size_t>(tab)];
    QFrame* frame = Frame(page, twipsRect(120, argumentTop, 3500, 1900));
    const QString prefix = kOptions[tab];
    a.option[0] = Option(frame, "Single Block", prefix + "_0", twipsRect(120, 120, 1600, 300));
    a.option[1] = Option(frame, "Multiple Blocks", prefix + "_1", twipsRect(120, 540, 1800, 300));
    a.option[2] = Option(frame, "Global", prefix + "_2", twipsRect(120, 1380, 1600, 300));
    auto* group = new QButtonGroup(this);
    for (QRadioButton* option : a.option) group->addButton(option);

    a.single = new QLineEdit(frame);
    a.single->setObjectName(kSingle[tab]);
    a.single->setReadOnly(true);  // only the spinner writes it
    a.single->setGeometry(twipsRect(1860, 90, 600, 330));

    a.spinner = new QScrollBar(Qt::Vertical, frame);
    a.spinner->setObjectName(QString("scrChangeBlocks_%1").arg(tab));
    a.spinner->setRange(1, MaxBlock);
    a.spinner->setSingleStep(1);
    a.spinner->setPageStep(1);
    a.spinner->setValue(1);
    a.spinner->setGeometry(twipsRect(2475, 75, 255, 360));
    // A scroll bar takes no focus by default; this one is the only way to set the block from the keys.
    a.spinner->setFocusPolicy(Qt::StrongFocus);
    // Connected after the range and value are set, so building the tab leaves the single box
    // empty. Selecting "Single Block" or moving the spinner fills it.
    connect(a.spinner, &QScrollBar::valueChanged, this, [this, tab] { scrChangeBlocks_Change(tab); });

    a.multiple = new QLineEdit(frame);
    a.multiple->setObjectName(kMultiple[tab]);
    // QLineEdit's default limit of 32767 characters would cut a long paste short; without it the
    // whole text reaches the validator and is refused.
    a.multiple->setMaxLength(std::numeric_limits<int>::max());  // the length rule is the validator's
    a.multiple->setValidator(new BlockListLength(a.multiple));
    a.multiple->setGeometry(twipsRect(420, 900, 2900, 330));
    // textChanged also reports changes made by the program, so text set from code is filtered like
    // typed text.
    connect(a.multiple, &QLineEdit::textChanged, this, [this, tab] { Multiple_Change(tab); });
    // The validator rejects nothing but a change past the length limit.
    connect(a.multiple, &QLineEdit::inputRejected, this, [this] {
        if (hooks_.refuse)
            hooks_.refuse(QString("A block list can hold at most %1 characters; the text was not inserted.")
                              .arg(kMaxBlockListLength));
    });

    QPushButton* apply = new QPushButton("&Apply", page);
    apply->setObjectName(kApply[tab]);
    apply->setGeometry(twipsRect(3720, 2760, 735, 375));
    apply_[static_cast<size_t>(tab)] = apply;
    static void (CommandTabs::*const kHandlers[])() = {&CommandTabs::cmdApply_Click, &CommandTabs::cmdResApply_Click,
                                                       &CommandTabs::cmdClrApply_Click};
    connect(apply, &QPushButton::clicked, this, kHandlers[tab]);
    return page;
}

// Only the width changes; the position and height from the constructor stay.
void CommandTabs::setInnerWidthTwips(double width) {
    QRect r = sstCommands_->geometry();
    r.setWidth(twipsToPixels(width - 250));
    sstCommands_->setGeometry(r);
}

// Runs only when an option becomes checked, so clicking the selected one again keeps a typed list.
// The spinner keeps its value while another option is selected: with the spinner at 7, going to
// "Global" empties the single box, and going back to "Single Block" shows 7 again.
void CommandTabs::ArgumentOption_Click(int tab, int index) {
    Arguments& a = args_[static_cast<size_t>(tab)];
    switch (index) {
    case 0:
        SetBoxEnabled(a.single, true);
        a.single->setText(QString::number(a.spinner->value()));
        a.spinner->setEnabled(true);
        SetBoxEnabled(a.multiple, false);
        a.multiple->clear();
        break;
    case 1:
        SetBoxEnabled(a.single, false);
        a.single->clear();
        a.spinner->setEnabled(false);
        SetBoxEnabled(a.multiple, true);
        a.multiple->clear();
        a.multiple->setFocus();
        break;
    default:
        SetBoxEnabled(a.single, false);
        a.single->clear();
        a.spinner->setEnabled(false);
        SetBoxEnabled(a.multiple, false);
        a.multiple->clear();
        break;
    }
}

// Runs whichever option is selected, but ApplyArguments reads this box only for "Single Block".
void CommandTabs::scrChangeBlocks_Change(int index) {
    Arguments& a = args_[static_cast<size_t>(index)];
    a.single->setText(QString::number(a.spinner->value()));
}

void CommandTabs::Multiple_Change(int tab) {
    QLineEdit* box = args_[static_cast<size_t>(tab)].multiple;
    const QString text = box->text();
    const QString filtered = FilterBlockList(text);
    // This return ends the recursion that setText below starts.
    if (filtered == text) return;
    // The caret goes back to its index, so a character removed in the middle leaves it one place to the
    // right of where the character was typed. Setting the text runs this handler once more, on clean text.
    const int caret = box->hasSelectedText() ? box->selectionStart() : box->cursorPosition();
    // setText moves the caret to the end, so its index is read first. If the filter drops an x
    // typed into "1,2" after the comma, the text was "1,x2" with the caret at 3, and 3 in "1,2" is
    // after the 2.
    box->setText(filtered);
    box->setCursorPosition(caret);
}

// With "Reset" and the spinner at 4, "Single Block" gives the rows "Reset" and "Block 4". Only
// "Multiple Blocks" asks the parser, and it does so before a row is added, so a rejected list
// leaves the script unchanged.
void CommandTabs::ApplyArguments(int tab, const QString& commandWord) {
    const Arguments& a = args_[static_cast<size_t>(tab)];
    QString argument;
    bool goAhead = true;
    if (a.option[0]->isChecked()) {
        argument = "Block " + a.single->text();
    } else if (a.option[1]->isChecked()) {
        goAhead = hooks_.checkBlockList(a.multiple->text()) == 1;
        argument = "Blocks " + a.multiple->text();
    } else {
        argument = "Global";
    }
    if (!goAhead) return;  // the parser's message box has told the user why
    hooks_.addScriptRow(commandWord, kCommandRow);
    hooks_.addScriptRow(argument, kArgumentRow);
}

// The caption of the checked option is itself the command word, so changing a caption, or adding
// an & shortcut mark to it, changes the text written to the script. The same holds for Clear.
void CommandTabs::cmdApply_Click() {
    ApplyArguments(LoadTab, optLoadCom_[0]->isChecked() ? optLoadCom_[0]->text() : optLoadCom_[1]->text());
}

void CommandTabs::cmdResApply_Click() { ApplyArguments(ResetTab, "Reset"); }

void CommandTabs::cmdClrApply_Click() {
    ApplyArguments(ClearTab, optClrCom_[0]->isChecked() ? optClrCom_[0]->text() : optClrCom_[1]->text());
}

// This command takes no argument, so it adds a single row and skips ApplyArguments.
void CommandTabs::cmdPark_Click() { hooks_.addScriptRow("Float Mirrors", kCommandRow); }

// The index follows the order of the addTab calls in the constructor, which must match the Tab
// values. With no current tab the index is -1 and nothing happens.
void CommandTabs::ApplyCurrentTab() {
    switch (sstCommands_->currentIndex()) {
    case LoadTab: cmdApply_Click(); break;
    case ResetTab: cmdResApply_Click(); break;
    case ClearTab: cmdClrApply_Click(); break;
    case FloatTab: cmdPark_Click(); break;
    default: break;
    }
}

// The text boxes are left alone: on the first call "Global" is still selected, and they open when
// the user picks another option. The spinner is usable at once, as on the Reset tab.
void CommandTabs::EnableTab() {
    for (auto* option : optLoadCom_) option->setEnabled(true);
    for (auto* option : args_[LoadTab].option) option->setEnabled(true);
    apply_[LoadTab]->setEnabled(true);
    args_[LoadTab].spinner->setEnabled(true);
}

}  // namespace program
