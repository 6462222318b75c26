// The picture list in the upper part of the command editor: six slots with black-and-white thumbnails,
// a selection frame, an enlarged view, and the buttons that fill, clear and move the slots, put a slot
// into the script, and convert a picture into a converted frame file through the device control.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/device_bitmap.h"
#include "core/picture_sources.h"

class QCheckBox;
class QPushButton;

namespace program {

class ProgramUi;

// A picture shown scaled to fill its area, that reports clicks and double clicks.
class PictureView : public QLabel {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return picture_; }
    void clearPicture();

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    bool afterDoubleClick_ = false;
    bool clickedSincePress_ = false;
};

// A rectangle outline over a thumbnail. Seen only when it is both visible and solid.
class ImageBorderShape : public QWidget {
    Q_OBJECT
public:
    ImageBorderShape(const QColor& colour, QWidget* parent = nullptr);
    void setSolid(bool solid);
    bool solid() const { return solid_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    bool solid_ = true;
};

class PictureList : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString& text, int16_t kind)> addScriptRow;  // AddScriptRow
        std::function<void()> enableTab;                                     // EnableTab
        // ConvertImage of the control (source, destination, mirror 1 or 0): non-zero when written;
        // nothing when the control refused the call, with its reason in `refusal`.
        std::function<std::optional<int16_t>(const QString&, const QString&, int16_t, std::string& refusal)> convertImage;
        std::function<int16_t()> cutoff;  // the preview threshold now
    };

    static constexpr int kSlots = 6;

    PictureList(Hooks hooks, ProgramUi& ui, QString programFolder, QWidget* parent = nullptr);

    void InsertImage();
    // Draws the black-and-white preview of picOriginal into thumbnail `SelImage`; ends quietly when the
    // preview cannot be computed, leaving the thumbnail as it was.
    void TransformImage(int SelImage);
    // The bitmap file to convert from for a GIF or JPEG picture; the name itself when that fails.
    QString ChangeToBitmap(const QString& FileName);

    void imgPics_Click(int index);
    void imgPics_DblClick(int index);
    void imgBig_DblClick();
    void cmdLeft_Click();
    void cmdRight_Click();
    void cmdZoom_Click();
    void cmdDelete_Click();
    void cmdInsert_Click() { InsertImage(); }
    void cmdConvert_Click() { ConvertToSourceFile(); }
    void Command4_Click();

    int16_t selectedImage() const { return m_iSelectedImage; }
    const ImageSlot& slot(int i) const { return m_aImageSlots[static_cast<size_t>(i)]; }
    PictureView* imgPics(int i) const { return imgPics_[static_cast<size_t>(i)]; }
    ImageBorderShape* ImageBorder(int i) const { return borders_[static_cast<size_t>(i)]; }
    PictureView* imgBig() const { return imgBig_; }
    QCheckBox* chkMirror() const { return chkMirror_; }

private:
    void ConvertToSourceFile();
    void select(int index);
    QPushButton* button(const QString& caption, const QString& name, const QString& tooltip, int left, int width);

    Hooks hooks_;
    ProgramUi& ui_;
    QString programFolder_;
    int16_t m_iSelectedImage = 0;
    std::array<ImageSlot, kSlots> m_aImageSlots{};
    std::array<PictureView*, kSlots> imgPics_{};
    std::array<ImageBorderShape*, kSlots> borders_{};
    PictureView* imgBig_ = nullptr;
    QCheckBox* chkMirror_ = nullptr;
    PictureBox picOriginal_;
};

}  // namespace program
