/*
 * Writes a window as indented lines of text that show which widgets and menus it has and how they
 * nest. Of writes the heading line, then Outline walks the visible children depth first, with the
 * helpers adding to one shared list. Labels and buttons lose texts that hold digits, so changing
 * figures there do not change the outline; group titles, combo texts, tabs and column headings are
 * written as they stand.
 */
#include "WindowOutline.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QWidget>

namespace {

// A text with a digit in it is a figure of the run, or holds one.
bool IsFixedText(const QString &text)
{
    // "Stop" counts as fixed; "Ch 1", an empty text and one of blanks alone do not. The pattern is
    // static so that it is built once.
    static const QRegularExpression digit(QStringLiteral("\\d"));
    return !text.trimmed().isEmpty() && !text.contains(digit);
}

// A line break becomes the two characters \n, which keeps a text on one line of the outline.
// Quotation marks inside the text are not escaped.
QString Quoted(const QString &text)
{
    QString plain = text;
    plain.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + plain + QLatin1Char('"');
}

QString Name(const QWidget &widget)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    // Names beginning with qt_ are those Qt gives to its own inner widgets; such a widget is
    // written with its class alone.
    if (!widget.objectName().isEmpty() && !widget.objectName().startsWith(QLatin1String("qt_")))
        name += QLatin1Char(' ') + widget.objectName();
    return name;
}

void OutlineMenu(const QMenu &menu, const QString &indent, QStringList &lines)
{
    for (const QAction *action : menu.actions()) {
        // Skipping a hidden action also skips the submenu under it.
        if (action->isSeparator() || !action->isVisible())
            continue;
        lines << indent + Quoted(action->text());
        if (action->menu())
            OutlineMenu(*action->menu(), indent + QStringLiteral("  "), lines);
    }
}

QStringList Headings(const QAbstractItemModel &model, Qt::Orientation orientation)
{
    QStringList headings;
    // Only column headings are read; a vertical orientation gives an empty list.
    const int count = orientation == Qt::Horizontal ? model.columnCount() : 0;
    for (int i = 0; i < count; ++i)
        headings << model.headerData(i, orientation).toString();
    return headings;
}

void Outline(const QWidget &widget, const QString &indent, QStringList &lines)
{
    // The menus are reached through the bar's actions, because a QMenu is a window of its own and
    // the walk over children below passes windows by.
    if (const auto *bar = qobject_cast<const QMenuBar *>(&widget)) {
        lines << indent + Name(widget);
        for (const QAction *action : bar->actions()) {
            lines << indent + QStringLiteral("  ") + Quoted(action->text());
            if (action->menu())
                OutlineMenu(*action->menu(), indent + QStringLiteral("    "), lines);
        }
        return;
    }
    // Stays empty for a widget with nothing to say, such as a plain container or a label showing a
    // figure.
    QString line;
    if (const auto *button = qobject_cast<const QAbstractButton *>(&widget)) {
        // Unlike a label, a button with a digit in its text keeps its line, with empty quotes.
        line = Name(widget) + QLatin1Char(' ') + Quoted(IsFixedText(button->text()) ? button->text() : QString());
    } else if (const auto *group = qobject_cast<const QGroupBox *>(&widget)) {
        line = Name(widget) + QLatin1Char(' ') + Quoted(group->title());
    } else if (const auto *combo = qobject_cast<const QComboBox *>(&widget)) {
        line = Name(widget) + QLatin1Char(' ') + Quoted(combo->currentText());
    } else if (qobject_cast<const QLineEdit *>(&widget)) {
        line = Name(widget);
    } else if (const auto *tabs = qobject_cast<const QTabBar *>(&widget)) {
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i)
            names << Quoted(tabs->tabText(i));
        line = Name(widget) + QLatin1Char(' ') + names.join(QLatin1Char(' '));
    } else if (const auto *view = qobject_cast<const QAbstractItemView *>(&widget)) {
        QStringList headings;
        if (view->model())
            for (const QString &heading : Headings(*view->model(), Qt::Horizontal))
                headings << Quoted(heading);
        line = Name(widget) + (headings.isEmpty() ? QString() : QLatin1Char(' ') + headings.join(QLatin1Char(' ')));
    } else if (const auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (IsFixedText(label->text()))
            line = Name(widget) + QLatin1Char(' ') + Quoted(label->text());
    }
    if (!line.isEmpty())
        lines << indent + line;
    // A view's own parts (scroll bars, headers, the viewport) are said with it.
    if (qobject_cast<const QAbstractItemView *>(&widget) || qobject_cast<const QComboBox *>(&widget))
        return;
    // Children go two spaces deeper only under a widget that has a line. In a group box at two
    // spaces they stand at four; in a plain container at two they stay at two.
    const QString inner = line.isEmpty() ? indent : indent + QStringLiteral("  ");
    for (const QObject *child : widget.children()) {
        const auto *childWidget = qobject_cast<const QWidget *>(child);
        // isVisible also needs the parents to be shown, so a window not yet on the screen gives
        // little more than its heading, and pages behind the current tab are left out.
        if (childWidget && !childWidget->isWindow() && childWidget->isVisible())
            Outline(*childWidget, inner, lines);
    }
}

} // namespace

QString WindowOutline::Of(const QWidget &window)
{
    QStringList lines;
    // The title is filled in last, so a "%1" inside it is not taken for a place to fill.
    lines << QStringLiteral("%1 %2x%3 %4")
                 .arg(Name(window))
                 .arg(window.width())
                 .arg(window.height())
                 .arg(Quoted(window.windowTitle()));
    // Outline begins with the window itself, which for a plain window adds no line, so its
    // children stand at two spaces.
    Outline(window, QStringLiteral("  "), lines);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
