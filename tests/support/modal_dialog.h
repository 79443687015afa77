#pragma once
// Acting on a modal dialog from a Qt test: the code under test blocks in the dialog's exec(),
// so the test arranges beforehand what to do once the dialog is up.

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

namespace vimo {

// Runs `act` on the modal dialog of type T as soon as it is the active modal widget.
template <typename T> void WhenModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

} // namespace vimo
