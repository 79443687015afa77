#pragma once
// Binds the main window's preview box (pictureboxPreview inside the frame Panel3D2) to the
// preview logic: shows the pictures the logic draws, sizes the frame, and hands "Preview"
// (menuPreview of "File Commands") and "Clear" (buttonClear) to the logic.

#include "image/preview.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace vimo {

class FormMain;

class PreviewBox : public QObject, public PreviewView {
    Q_OBJECT

public:
    // The window must outlive the box, or be destroyed first (then the box does nothing).
    explicit PreviewBox(FormMain& form);

    // Connects "Preview" and "Clear" to the preview's commands; the preview must outlive
    // this box.
    void Connect(Preview& preview);

    // PreviewView
    int32_t showPreview(const imglib::ImageDescriptor& image) override;
    void clearPreview() override;
    void setFrameSize(int32_t widthTwips, int32_t heightTwips) override;

private:
    QPointer<FormMain> form_;
    QPointer<QWidget> frame_;
};

} // namespace vimo
