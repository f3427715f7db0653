#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <ostream>

#include "support/qt_printers.h"
#include "ui/frm_attach.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
QT_END_NAMESPACE

namespace uitest {

// A message box as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    QRect frame;
    QStringList buttonTexts;
    bool iconOnAButton = false;
};

// Closes every modal message box that comes up while it lives, by its first button, after
// noting what it showed. It looks from a timer, which runs inside the box's own event loop.
class BoxCloser {
  public:
    // Called with each box before it is closed; returns the button to close it with, or null for
    // the first. Boxes that come up while it runs are left to it.
    using Handler = std::function<QAbstractButton*(QMessageBox& box)>;

    explicit BoxCloser(Handler handler = {}) : handler_(std::move(handler)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }

    const QList<SeenBox>& Seen() const { return seen_; }

  private:
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (busy_ || box == nullptr || !box->isVisible()) {
            return;
        }
        SeenBox seen{box->windowTitle(),   box->text(), box->icon(), {},
                     box->frameGeometry(), {},          false};
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons.append(box->standardButton(button));
            seen.buttonTexts.append(button->text());
            seen.iconOnAButton = seen.iconOnAButton || !button->icon().isNull();
        }
        seen_.append(seen);
        QAbstractButton* button = nullptr;
        if (handler_) {
            busy_ = true;
            button = handler_(*box);
            busy_ = false;
        }
        (button != nullptr ? button : box->buttons().constFirst())->click();
    }

    Handler handler_;
    bool busy_ = false;
    QTimer timer_;
    QList<SeenBox> seen_;
};

// Waits until the window's attach run has ended (it runs on a thread of its own); false when it
// has not within `timeoutMs`, which only a hung run exceeds.
inline bool RunEnds(const quillane::ui::TfrmAttach& window, int timeoutMs = 120000) {
    return QTest::qWaitFor([&] { return !window.Running(); }, timeoutMs);
}

#ifdef QUILLANE_UI_SCREENSHOT
// Saves a picture of the window after a run against the test server (the README's screenshot).
// Returns the process's exit status.
int ScreenshotAfterARun(const QString& target);
#endif

}  // namespace uitest
