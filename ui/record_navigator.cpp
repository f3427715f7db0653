#include "ui/record_navigator.h"

#include <QToolButton>
#include <exception>

#include "db/db_error.h"
#include "db/query.h"
#include "ui/message_boxes.h"

namespace quillane::ui {

namespace {

struct ButtonLook {
    const char* name;
    const char16_t* glyph;
    const char16_t* hint;
};

// The classic navigator's glyphs, in its order, each with its hint in the window's language, which
// is also the name a screen reader gives the button (the glyphs say nothing read aloud). The
// record buttons say "记录" so that none is taken for the attach list's "删除".
constexpr std::array<ButtonLook, RecordNavigator::Count> kLooks{{
    {"First", u"|◀", u"第一条"},
    {"Prior", u"◀", u"上一条"},
    {"Next", u"▶", u"下一条"},
    {"Last", u"▶|", u"最后一条"},
    {"Insert", u"+", u"插入记录"},
    {"Delete", u"−", u"删除记录"},
    {"Edit", u"▲", u"编辑记录"},
    {"Post", u"✓", u"保存编辑"},
    {"Cancel", u"✕", u"取消编辑"},
    {"Refresh", u"↻", u"刷新数据"},
}};

}  // namespace

RecordNavigator::RecordNavigator(db::Query& query, QWidget* parent)
    : QWidget(parent), query_(query) {
    setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < Count; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kLooks[i].name));
        button->setText(QString::fromUtf16(kLooks[i].glyph));
        button->setToolTip(QString::fromUtf16(kLooks[i].hint));
        button->setAccessibleName(QString::fromUtf16(kLooks[i].hint));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        const auto which = static_cast<Button>(i);
        connect(button, &QToolButton::clicked, this, [this, which] { Press(which); });
        buttons_[i] = button;
    }
    Sync();
}

void RecordNavigator::resizeEvent(QResizeEvent* /*event*/) {
    // Equal shares of the width; the last button takes what division leaves over.
    const int w = width() / Count;
    for (int i = 0; i < Count; ++i) {
        const int right = i == Count - 1 ? width() : (i + 1) * w;
        buttons_[i]->setGeometry(i * w, 0, right - i * w, height());
    }
}

void RecordNavigator::Sync() {
    const bool active = query_.Active();
    const qsizetype row = query_.RecNo();
    const qsizetype last = query_.RecordCount() - 1;
    buttons_[First]->setEnabled(active && row > 0);
    buttons_[Prior]->setEnabled(active && row > 0);
    buttons_[Next]->setEnabled(active && row >= 0 && row < last);
    buttons_[Last]->setEnabled(active && row >= 0 && row < last);
    for (Button never : {Insert, Delete, Edit, Post, Cancel}) {
        buttons_[never]->setEnabled(false);
    }
    buttons_[Refresh]->setEnabled(active);
}

void RecordNavigator::Press(Button which) {
    // Called by a button's signal: a failure (a refresh the server refuses) is shown here, since
    // an exception must not leave a slot.
    try {
        Move(which);
    } catch (const std::exception& error) {
        Sync();
        ShowErrorBox(db::MessageOf(error));
        return;
    }
    Sync();
}

void RecordNavigator::Move(Button which) {
    switch (which) {
        case First:
            query_.First();
            break;
        case Prior:
            query_.Prior();
            break;
        case Next:
            query_.Next();
            break;
        case Last:
            query_.Last();
            break;
        case Refresh:
            query_.Refresh();
            break;
        default:
            break;
    }
}

}  // namespace quillane::ui
