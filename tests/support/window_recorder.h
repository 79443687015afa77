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
    void ClearDrawing() override {}
    int32_t ViewImage(const imglib::ImageDescriptor&, int32_t, int32_t) override { return 0; }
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
