#pragma once
// The image window for logic tests: records its caption and how often it was shown, runs
// whileOpen while "open", and closes at once.

#include "image/image_window.h"

#include <functional>

namespace vimo {

class WindowRecorder : public ImageWindowView {
public:
    void SetCaption(const QString& text) override { caption = text; }
    void PlaceWindow(int32_t, int32_t) override {}
    QSize AvailableArea() const override { return {}; }
    QSize ClientSize() const override { return {640, 480}; }
    int32_t ScrollBarExtent() const override { return 0; }
    void ClearDrawing() override {}
    bool DrawPicture(const imglib::ImageDescriptor&, const ZoomPyramid&,
                     const ZoomState&) override {
        return true;
    }
    void SetScrollBars(const ScrollBarState&, const ScrollBarState&) override {}
    void Refresh() override {}
    void ReleaseDrawing() override {}
    void PendingEvents() override {}
    void ShowModal() override {
        ++shows;
        if (whileOpen)
            whileOpen();
    }
    void Hide() override {}
    void PopupImageCommands() override {}

    std::function<void()> whileOpen;
    QString caption;
    int shows = 0;
};

} // namespace vimo
