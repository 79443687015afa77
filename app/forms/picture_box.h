#pragma once
// A picture box: shows one picture at its own size and resizes itself to fit it, and reports
// double clicks (the preview box opens its picture at full size on one).

#include <QLabel>
#include <QPixmap>

namespace vimo {

class PictureBox : public QLabel {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Shows the picture and takes its size; the top-left corner stays where it is.
    void setPicture(const QPixmap& picture);
    // Removes the picture; the box keeps its size.
    void clearPicture();
    bool hasPicture() const { return !pixmap().isNull(); }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace vimo
