/*
 * Keeps each of the six slots as two halves at the same index, an ImageSlot record for the script
 * and a PictureView for the eye, with m_iSelectedImage naming the slot the buttons work on.
 * Inserting takes a path from the file dialog, loads it into picOriginal_, draws the preview from
 * there into the thumbnail and then fills the record. Script rows, the preview threshold and the
 * conversion go through hooks_, dialogs and messages through ui_. Converting runs from file to
 * file and touches no slot.
 */
#include "gui/picture_list.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <new>

#include "core/bitmap_pixels.h"
#include "core/layout.h"
#include "core/preview.h"
#include "core/program_ui.h"
#include "core/script_document.h"

namespace program {

namespace {

// OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_NOREADONLYRETURN
constexpr uint32_t kDialogFlags = 36868;
// Filter indexes count from 1, so 4 is the JBX entry at the end of InsertImage's filter string;
// reordering that string means changing this number.
constexpr int kConvertedFileFilter = 4;

// The window's file dialog: every setting each use needs, an empty file name and the first filter.
ui::FileDialogRequest DialogRequest(ui::FileDialogKind kind, const char* title, const char* filter) {
    ui::FileDialogRequest request;
    request.kind = kind;
    request.title = title;
    request.flags = kDialogFlags;
    request.filter = filter;
    request.filterIndex = 1;
    request.fileName = "";
    return request;
}

// Without a primary screen the depth is taken as 32, so picOriginal_ can still be built.
int ScreenDepth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 32;
}

}  // namespace

// ---- PictureView ----

PictureView::PictureView(QWidget* parent) : QLabel(parent) { setScaledContents(true); }

// The picture is also kept unscaled, because the zoom reads it back through picture() and the
// label scales just what it paints.
void PictureView::setPicture(const QPixmap& picture) {
    picture_ = picture;
    setPixmap(picture);
}

// Both copies go; a picture left in picture_ would come back on the next zoom.
void PictureView::clearPicture() {
    picture_ = QPixmap();
    clear();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) clickedSincePress_ = false;
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    // The release that ends a double click is no click of its own.
    if (event->button() == Qt::LeftButton && !afterDoubleClick_) {
        clickedSincePress_ = true;
        emit clicked();
    }
    afterDoubleClick_ = false;
}

// Qt sends press, release, double click, release. The first release emits clicked() and sets
// clickedSincePress_, so the double click adds no second clicked(); afterDoubleClick_ then
// silences the last release. If the first release never reached this view, clicked() is emitted
// here, so the slot is selected before doubleClicked() zooms it.
void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A double click always follows the click that selected the picture.
    if (!clickedSincePress_) emit clicked();
    afterDoubleClick_ = true;
    emit doubleClicked();
}

// ---- ImageBorderShape ----

ImageBorderShape::ImageBorderShape(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    // The outline lies over its thumbnail with the same geometry, so without this it would swallow
    // the clicks meant for the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageBorderShape::setSolid(bool solid) {
    solid_ = solid;
    update();
}

void ImageBorderShape::paintEvent(QPaintEvent*) {
    if (!solid_) return;
    QPainter painter(this);
    painter.setPen(QPen(colour_, 2));
    // A pen 2 wide is centred on its path, so an inset of 1 keeps the whole stroke inside: a
    // widget 97 wide gets edges at 1 and 96, painted from 0 to 2 and from 95 to 97.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

// ---- PictureList ----

PictureList::PictureList(Hooks hooks, ProgramUi& ui, QString programFolder, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), ui_(ui), programFolder_(std::move(programFolder)),
      picOriginal_(DisplayFor(ScreenDepth())) {
    setObjectName("PictureList");

    chkMirror_ = new QCheckBox(this);
    chkMirror_->setObjectName("chkMirror");
    chkMirror_->setToolTip("Check to insert mirror image");
    chkMirror_->setGeometry(twipsRect(360, 120, 255, 255));

    connect(button("&INS", "cmdInsert", "Insert Image", 720, 495), &QPushButton::clicked, this, [this] { cmdInsert_Click(); });
    connect(button("&Con", "cmdConvert", "Convert Image", 1320, 495), &QPushButton::clicked, this, [this] { cmdConvert_Click(); });
    connect(button("&Del", "cmdDelete", "Delete Image", 1920, 495), &QPushButton::clicked, this, &PictureList::cmdDelete_Click);
    connect(button("<", "cmdLeft", "Previous Image", 2520, 375), &QPushButton::clicked, this, &PictureList::cmdLeft_Click);
    connect(button("&Zoom", "cmdZoom", "Enlarge Image", 3000, 615), &QPushButton::clicked, this, &PictureList::cmdZoom_Click);
    connect(button(">", "cmdRight", "Next Image", 3720, 375), &QPushButton::clicked, this, &PictureList::cmdRight_Click);
    connect(button("&>>", "Command4", "Insert Into Script", 4200, 495), &QPushButton::clicked, this, &PictureList::Command4_Click);

    auto* frame = new ImageBorderShape(Qt::black, this);
    frame->setObjectName("frameAroundPictures");
    frame->setGeometry(twipsRect(120, 480, 4575, 2655));

    static constexpr int kLefts[] = {240, 1680, 3120};
    for (int i = 0; i < kSlots; ++i) {
        // Three columns by two rows: slot 4 takes kLefts[1] = 1680 and, being past the first row,
        // the top 1800.
        const QRect place = twipsRect(kLefts[i % 3], i < 3 ? 600 : 1800, 1455, 1215);
        auto* view = new PictureView(this);
        view->setObjectName(QString("imgPics_%1").arg(i));
        view->setGeometry(place);
        connect(view, &PictureView::clicked, this, [this, i] { imgPics_Click(i); });
        connect(view, &PictureView::doubleClicked, this, [this, i] { imgPics_DblClick(i); });
        imgPics_[static_cast<size_t>(i)] = view;

        // Made after its view, so it stacks above it; the red outline would otherwise be hidden by
        // the picture.
        auto* border = new ImageBorderShape(QColor(255, 0, 0), this);
        border->setObjectName(QString("ImageBorder_%1").arg(i));
        border->setGeometry(place);
        border->setSolid(false);
        borders_[static_cast<size_t>(i)] = border;
    }
    // Form_Load draws the frame of the first slot.
    borders_[0]->setSolid(true);

    // One view covers the area of all six thumbnails. It starts hidden, and cmdZoom_Click reads
    // that hidden state as "not zoomed".
    imgBig_ = new PictureView(this);
    imgBig_->setObjectName("imgBig");
    imgBig_->setGeometry(twipsRect(240, 600, 4335, 2415));
    imgBig_->hide();
    imgBig_->raise();
    connect(imgBig_, &PictureView::doubleClicked, this, &PictureList::imgBig_DblClick);

    setFixedSize(twipsToPixels(4800), twipsToPixels(3180));
}

QPushButton* PictureList::button(const QString& caption, const QString& name, const QString& tooltip, int left, int width) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setGeometry(twipsRect(left, 120, width, 255));
    return b;
}

// Turns the old outline off before the new one on, so one outline is solid at a time, also when
// the same slot is selected again. The index must lie in 0 to kSlots - 1; nothing here checks it.
void PictureList::select(int index) {
    borders_[static_cast<size_t>(m_iSelectedImage)]->setSolid(false);
    m_iSelectedImage = static_cast<int16_t>(index);
    borders_[static_cast<size_t>(m_iSelectedImage)]->setSolid(true);
}

void PictureList::imgPics_Click(int index) { select(index); }
// Left and right wrap around: from slot 0 left goes to 5, and from 5 right goes to 0.
void PictureList::cmdLeft_Click() { select(m_iSelectedImage == 0 ? kSlots - 1 : m_iSelectedImage - 1); }
void PictureList::cmdRight_Click() { select(m_iSelectedImage == kSlots - 1 ? 0 : m_iSelectedImage + 1); }

void PictureList::cmdZoom_Click() {
    ImageBorderShape* border = borders_[static_cast<size_t>(m_iSelectedImage)];
    // isHidden() tells whether this view itself was hidden, whereas isVisible() would also be
    // false while the parent window is not shown.
    if (imgBig_->isHidden()) {
        imgBig_->setPicture(imgPics_[static_cast<size_t>(m_iSelectedImage)]->picture());
        border->hide();
        imgBig_->show();
        imgBig_->raise();
    } else {
        imgBig_->hide();
        border->show();
        imgBig_->clearPicture();
    }
}

void PictureList::imgPics_DblClick(int) { cmdZoom_Click(); }
void PictureList::imgBig_DblClick() { cmdZoom_Click(); }

// Record and thumbnail are cleared together and the selection stays. Rows already sent to the
// script are not withdrawn.
void PictureList::cmdDelete_Click() {
    imgPics_[static_cast<size_t>(m_iSelectedImage)]->clearPicture();
    m_aImageSlots[static_cast<size_t>(m_iSelectedImage)] = ImageSlot{};
}

// An empty file name marks an empty slot, which adds nothing. The command row must precede its
// argument row: a mirrored a.bmp gives "Image ( Mirror )", then "a.bmp".
void PictureList::Command4_Click() {
    const ImageSlot& s = m_aImageSlots[static_cast<size_t>(m_iSelectedImage)];
    if (s.FileName.isEmpty()) return;
    hooks_.addScriptRow(s.Mirror ? "Image ( Mirror )" : "Image", kCommandRow);
    hooks_.addScriptRow(s.FileName, kArgumentRow);
}

void PictureList::InsertImage() {
    const ui::FileDialogAnswer answer = ui_.fileDialog(DialogRequest(
        ui::FileDialogKind::Open, "Select Source File",
        "Bitmaps (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|GIF (*.gif)|*.gif|JBX Source File (*.jbx)|*.jbx"));
    if (answer.cancelled || answer.fileName.empty()) return;
    const QString fileName = QString::fromStdString(answer.fileName);

    BusyScope busy(ui_);
    ImageSlot& selected = m_aImageSlots[static_cast<size_t>(m_iSelectedImage)];
    // The filter chosen decides, not the file's extension.
    if (answer.filterIndex == kConvertedFileFilter) {
        // The slot must be filled before Command4_Click, which reads the file name and mirror flag
        // from it. Mirror is false whatever the check box says, so the script gets a plain "Image"
        // row.
        selected = {fileName, false};
        hooks_.enableTab();
        Command4_Click();
        return;
    }

    // A file that is no picture changes nothing: slot, thumbnail and script stay as they were.
    const LoadedPicture picture = LoadPictureFile(fileName);
    // Collects either cause of failure, the loader's own message or a lack of memory, so that both
    // end in the one message below.
    QString failure = picture.error;
    if (failure.isEmpty()) {
        try {
            picOriginal_.LoadPicture(picture.image);
        } catch (const std::bad_alloc&) {
            failure = "The picture is too large.";
        }
    }
    if (!failure.isEmpty()) {
        // Busy is ended before the message box, as the box waits for the user while the scope is
        // still open.
        ui_.setBusy(false);
        ui_.messageBox(("The picture " + fileName + " cannot be loaded: " + failure).toStdString(), "",
                       ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return;
    }
    // The preview and the record both take the mirror setting from the check box, so they agree.
    // The record is filled even if the preview could not be drawn.
    TransformImage(m_iSelectedImage);
    selected = {fileName, chkMirror_->isChecked()};
    hooks_.enableTab();
}

// The source is picOriginal_, the picture loaded last, whichever slot SelImage names. The
// threshold is asked for on each call, so a changed one takes effect at the next drawing.
void PictureList::TransformImage(int SelImage) {
    try {
        PreviewPicture(picOriginal_, chkMirror_->isChecked(), hooks_.cutoff());
    } catch (const DDBError&) {
        return;  // a depth or palette the pixel routines refuse: the thumbnail keeps what it showed
    } catch (const std::bad_alloc&) {
        return;
    }
    imgPics_[static_cast<size_t>(SelImage)]->setPicture(QPixmap::fromImage(picOriginal_.Picture()));
}

// The qualifier is needed: inside the class the bare name finds this one-argument member and hides
// the free function.
QString PictureList::ChangeToBitmap(const QString& FileName) { return program::ChangeToBitmap(FileName, programFolder_); }

void PictureList::ConvertToSourceFile() {
    ui::FileDialogAnswer answer =
        ui_.fileDialog(DialogRequest(ui::FileDialogKind::Open, "Open File", "All Files (*.*)|*.*"));
    if (answer.cancelled || answer.fileName.empty()) return;
    QString source = QString::fromStdString(answer.fileName);

    answer = ui_.fileDialog(DialogRequest(ui::FileDialogKind::Save, "Save As", "JBX Source File (*.jbx)|*.jbx"));
    if (answer.cancelled || answer.fileName.empty()) return;
    const QString destination = QString::fromStdString(answer.fileName);  // no extension is added

    BusyScope busy(ui_);
    // The source name is replaced before the conversion, so the control receives the bitmap's path
    // and not the GIF's or JPEG's.
    if (NeedsBitmapFirst(source)) source = ChangeToBitmap(source);
    std::string refusal;
    const auto result = hooks_.convertImage(source, destination, chkMirror_->isChecked() ? 1 : 0, refusal);
    if (!result) {
        // The control's own failure (its file could not be written to the end) reaches the user here.
        ui_.setBusy(false);
        ui_.messageBox("The image could not be converted: " + refusal, "Convert Image", ui::MB_OK | ui::MB_ICONSTOP);
        return;
    }
    // Three outcomes: no value is a refusal and shows its reason, non-zero reports success, and
    // zero ends without a message.
    if (*result != 0) {
        ui_.setBusy(false);
        ui_.messageBox("The Image has been converted!", "Convert Image", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    }
}

}  // namespace program
