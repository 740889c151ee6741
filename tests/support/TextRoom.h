#pragma once
// Whether every text of a window fits the room it is given, as a person would see it: labels,
// buttons, check boxes, group titles, tab titles, the text of spin boxes and combo boxes, the menu
// bar's titles, and the window itself on a screen of the size it is made for. Each problem names
// the window, the widget, the text and the pixels it needs and has. Hidden widgets are skipped.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSize>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

namespace textroom {

// The text as shown: "&File" reads "File", "&&" reads "&".
inline QString shownText(QString text) {
    text.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xFFFF), QLatin1Char('&'));
    return text;
}

inline QString describe(const QWidget* widget) {
    const QString name = widget->objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget->objectName();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

class Walker {
public:
    explicit Walker(const QString& window) : window(window) {}

    void check(bool fits, const QWidget* widget, const QString& text, int needed, int room) {
        if (!fits)
            problems << QStringLiteral("%1: %2: \"%3\" needs %4 pixels, has %5")
                            .arg(window, describe(widget), text)
                            .arg(needed)
                            .arg(room);
    }

    void label(QLabel* label) {
        if (label->text().isEmpty() || label->width() <= 0)
            return;
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            check(needed <= label->height(), label, label->text().simplified(), needed, label->height());
            return;
        }
        // A plain or rich text on lines of its own: the widest line must fit, as must all lines.
        const QSize needed = label->sizeHint();
        check(needed.width() <= label->width(), label, label->text().simplified(), needed.width(), label->width());
        check(needed.height() <= label->height() + 2, label, label->text().simplified(), needed.height(),
              label->height());
    }

    void button(QAbstractButton* button) {
        const QString text = shownText(button->text());
        if (text.isEmpty())
            return;
        if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        int needed = 0;
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            // What the style asks for around the text and icon, without the style's minimum width.
            QStyleOptionButton option;
            option.initFrom(push);
            option.text = push->text();
            option.icon = push->icon();
            option.iconSize = push->iconSize();
            QSize content(push->fontMetrics().horizontalAdvance(text), push->fontMetrics().height());
            if (!push->icon().isNull())
                content.rwidth() += push->iconSize().width() + 4;
            needed = push->style()->sizeFromContents(QStyle::CT_PushButton, &option, content, push).width();
        } else {
            needed = button->sizeHint().width();
        }
        check(needed <= button->width(), button, text, needed, button->width());
    }

    void groupBox(QGroupBox* box) {
        const QString title = shownText(box->title());
        if (title.isEmpty())
            return;
        // The title with the indicator of a checkable box and the frame's indent on both sides.
        int needed = box->fontMetrics().horizontalAdvance(title) + 16;
        if (box->isCheckable())
            needed += box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) + 4;
        check(needed <= box->width(), box, title, needed, box->width());
    }

    void spinBox(QAbstractSpinBox* box) {
        const QLineEdit* edit = box->findChild<QLineEdit*>();
        if (!edit || box->text().isEmpty())
            return;
        const int needed = box->fontMetrics().horizontalAdvance(box->text()) + 4;
        const int room = edit->contentsRect().width();
        check(needed <= room, box, box->text(), needed, room);
    }

    void comboBox(QComboBox* box) {
        if (box->isEditable() || box->currentText().isEmpty())
            return;
        QStyleOptionComboBox option;
        option.initFrom(box);
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const int needed = box->fontMetrics().horizontalAdvance(box->currentText());
        check(needed <= field.width(), box, box->currentText(), needed, field.width());
    }

    void tabBar(QTabBar* bar) {
        for (int i = 0; i < bar->count(); i++) {
            const int needed = bar->fontMetrics().horizontalAdvance(shownText(bar->tabText(i)));
            const int room = bar->tabRect(i).width() - 8;
            check(needed <= room, bar, shownText(bar->tabText(i)), needed, room);
        }
    }

    // Every title of the menu bar lies inside it (none pushed into the overflow button), and every
    // menu opens within the screen's height.
    void menuBar(QMenuBar* bar, const QSize& screen) {
        for (QAction* action : bar->actions()) {
            if (!action->isVisible() || action->text().isEmpty())
                continue;
            const QRect title = bar->actionGeometry(action);
            check(!title.isEmpty() && title.right() < bar->width(), bar, shownText(action->text()), title.right() + 1,
                  bar->width());
            if (QMenu* menu = action->menu())
                this->menu(menu, screen);
        }
    }

    void menu(QMenu* menu, const QSize& screen) {
        const QSize needed = menu->sizeHint();
        check(needed.height() <= screen.height(), menu, shownText(menu->title()), needed.height(), screen.height());
        check(needed.width() <= screen.width(), menu, shownText(menu->title()), needed.width(), screen.width());
        for (QAction* action : menu->actions())
            if (QMenu* sub = action->menu(); sub && sub != menu)
                this->menu(sub, screen);
    }

    void widget(QWidget* root, const QSize& screen) {
        if (root->isWindow()) {
            // The window's contents on the screen it is made for (its width, then its height); the
            // frame a window manager adds is not the program's.
            const QSize size = root->size();
            check(size.width() <= screen.width(), root, root->windowTitle(), size.width(), screen.width());
            check(size.height() <= screen.height(), root, root->windowTitle(), size.height(), screen.height());
        }
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* w : widgets) {
            if (w != root && (!w->isVisibleTo(root) || w->isWindow()))
                continue;
            if (auto* l = qobject_cast<QLabel*>(w))
                label(l);
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                button(b);
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                groupBox(g);
            else if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
                spinBox(s);
            else if (auto* c = qobject_cast<QComboBox*>(w))
                comboBox(c);
            else if (auto* t = qobject_cast<QTabBar*>(w))
                tabBar(t);
            else if (auto* m = qobject_cast<QMenuBar*>(w))
                menuBar(m, screen);
        }
    }

    QString window;
    QStringList problems;
};

// The problems of one window (and of its menus) on a screen of the given size.
inline QStringList textRoomProblems(QWidget* window, const QSize& screen, const QString& name = QString()) {
    Walker walker(name.isEmpty() ? (window->windowTitle().isEmpty() ? describe(window) : window->windowTitle()) : name);
    walker.widget(window, screen);
    return walker.problems;
}

} // namespace textroom
