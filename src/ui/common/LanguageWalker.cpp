/*
 * Sets the texts that a language file gives a window onto its controls and actions, matched by
 * objectName, and lists controls that show a design text but have no entry. apply and applyFile
 * fetch a TWindowTexts for the window's own objectName through TLanguageApply and hand it to
 * applyTexts. applyTexts indexes the window's own objects by lowered name and calls setText on
 * each match, and setItems when the entry has an item section. untranslated walks the same own
 * objects through designText. markAsData sets a dynamic property that designText reads to skip the
 * object.
 */
#include "LanguageWalker.h"

#include "core/LanguageApply.h"
#include "core/Paths.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace kestrum::ui::LanguageWalker {

namespace {

// The tab widget whose page WIDGET is, or nullptr.
QTabWidget *tabOwner(QWidget *widget)
{
    // A tab widget keeps its pages in an internal stacked widget, so a page's grandparent is the
    // tab widget; a page of a bare stacked widget yields nullptr.
    auto *stack = qobject_cast<QStackedWidget *>(widget->parentWidget());
    return stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
}

void setItems(QObject *object, const QStringList &items)
{
    // QListWidget and QTreeWidget derive from QAbstractItemView, so they are tested first; tested
    // later, they would take the generic branch and get model header data instead of their own
    // items.
    if (auto *combo = qobject_cast<QComboBox *>(object)) {
        // The current index is saved and set again, so renaming the items keeps the user's choice.
        const int current = combo->currentIndex();
        // Each loop stops at the shorter of the entry list and the control's own count: three
        // items on a five-entry combo rename entries 0 to 2 and leave 3 and 4 with their design
        // text.
        for (int i = 0; i < items.size() && i < combo->count(); ++i)
            combo->setItemText(i, items[i]);
        combo->setCurrentIndex(current);
    } else if (auto *list = qobject_cast<QListWidget *>(object)) {
        for (int i = 0; i < items.size() && i < list->count(); ++i)
            list->item(i)->setText(items[i]);
    } else if (auto *tree = qobject_cast<QTreeWidget *>(object)) {
        // For a tree, the items are column titles written into the header item.
        for (int i = 0; i < items.size() && i < tree->columnCount(); ++i)
            tree->headerItem()->setText(i, items[i]);
    } else if (auto *view = qobject_cast<QAbstractItemView *>(object)) {
        // A view without a model is left alone; otherwise the items become its horizontal header
        // titles.
        if (QAbstractItemModel *model = view->model()) {
            for (int i = 0; i < items.size() && i < model->columnCount(); ++i)
                model->setHeaderData(i, Qt::Horizontal, items[i]);
        }
    } else if (auto *tabs = qobject_cast<QTabWidget *>(object)) {
        for (int i = 0; i < items.size() && i < tabs->count(); ++i)
            tabs->setTabText(i, items[i]);
    }
}

void setText(QObject *object, const TComponentTexts &texts)
{
    const QString &t = texts.text;
    // An action whose entry has no hint takes its text as the tooltip, using the new text when one
    // was given. The status tip takes the hint even when it is empty, which clears an old one.
    if (auto *action = qobject_cast<QAction *>(object)) {
        if (!t.isEmpty())
            action->setText(t);
        action->setToolTip(texts.hint.isEmpty() ? action->text() : texts.hint);
        action->setStatusTip(texts.hint);
        return;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return;
    // The hint is set even when empty, so a hint dropped from the file clears the previous
    // tooltip; an empty text then leaves the design text in place.
    widget->setToolTip(texts.hint);
    if (t.isEmpty())
        return;
    // The first class that matches decides what the text sets: a menu's title, a button's or
    // label's text, a group's title, a line edit's placeholder, or a tab widget page's tab title.
    if (auto *menu = qobject_cast<QMenu *>(widget))
        menu->setTitle(t);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(t);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(t);
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        group->setTitle(t);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setPlaceholderText(t);
    else if (QTabWidget *tabs = tabOwner(widget))
        tabs->setTabText(tabs->indexOf(widget), t);
    // An accessible name already present (such as one a buddy caption gave) is kept, and windows
    // are skipped; otherwise the shown text becomes the accessible name.
    if (!widget->accessibleName().isEmpty() || widget->isWindow())
        return;
    widget->setAccessibleName(t);
}

// The window's own objects. A window it owns (the search window over the main window) has its
// own section and is walked as itself; menus pop up as windows but belong to their owner.
QList<QObject *> ownObjects(QWidget *window)
{
    QList<QObject *> own;
    for (QObject *child : window->findChildren<QObject *>()) {
        bool nested = false;
        // The loop climbs from the child toward WINDOW. Meeting any window other than a menu marks
        // the child as belonging to that nested window, so a button inside an owned search window
        // is left for that window's own walk.
        for (QObject *up = child; up && up != window && !nested; up = up->parent()) {
            auto *w = qobject_cast<QWidget *>(up);
            nested = w && w->isWindow() && !qobject_cast<QMenu *>(w);
        }
        if (!nested)
            own.append(child);
    }
    return own;
}

bool applyTexts(QWidget *window, const TWindowTexts &texts)
{
    // Without a language section nothing is touched, and false tells the caller that the design
    // texts stand.
    if (!texts.applied)
        return false;
    if (!texts.caption.isEmpty())
        window->setWindowTitle(texts.caption);
    // Names are matched ignoring case, as the file's keys are.
    QHash<QString, QList<QObject *>> byName;
    // Several objects may share a lowered name, and each of them gets the entry; entries that
    // match no object are ignored.
    for (QObject *child : ownObjects(window)) {
        if (!child->objectName().isEmpty())
            byName[child->objectName().toLower()].append(child);
    }
    for (auto it = texts.components.cbegin(); it != texts.components.cend(); ++it) {
        for (QObject *object : byName.value(it.key().toLower())) {
            setText(object, it.value());
            if (it.value().hasItemSection)
                setItems(object, it.value().items);
        }
    }
    return true;
}

// The design text a control shows, empty when it shows none.
QString designText(QObject *object)
{
    // Objects marked through markAsData count as showing no design text, so untranslated never
    // lists them.
    if (object->property("kestrumData").toBool())
        return {};
    if (auto *action = qobject_cast<QAction *>(object))
        return action->isSeparator() || action->menu() ? QString() : action->text();   // a menu is checked as itself
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return {};
    if (auto *menu = qobject_cast<QMenu *>(widget))
        return menu->title();
    // A tool bar's button shows its action, which is checked as itself.
    if (auto *tool = qobject_cast<QToolButton *>(widget); tool && tool->defaultAction())
        return {};
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    if (QTabWidget *tabs = tabOwner(widget))
        return tabs->tabText(tabs->indexOf(widget));
    return {};
}

} // namespace

void markAsData(QObject *object)
{
    object->setProperty("kestrumData", true);
}

bool apply(QWidget *window)
{
    return applyTexts(window, TLanguageApply::windowTexts(window->objectName()));
}

bool applyFile(QWidget *window, const QString &filePath)
{
    return applyTexts(window, TLanguageApply::windowTextsFromFile(window->objectName(), filePath));
}

void applyToAll()
{
    // Windows without an objectName have no section and are skipped; the result of apply is
    // dropped, so a window without a section keeps its texts.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->objectName().isEmpty())
            apply(w);
    }
}

QStringList untranslated(QWidget *window, const QString &filePath)
{
    // The texts come from FILEPATH rather than the chosen language, so any file can be checked
    // against the window.
    const TWindowTexts texts = TLanguageApply::windowTextsFromFile(window->objectName(), filePath);
    QStringList missing;
    for (QObject *object : ownObjects(window)) {
        // Qt's own helpers (tool bar extension buttons, scroll bar arrows) are not ours.
        if (object->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QString text = designText(object);
        if (text.isEmpty())
            continue;
        // Unnamed objects are listed by class and text, as in "(unnamed QPushButton) Save",
        // because no entry could name them. A named object is listed only when the file has no
        // component of that name.
        if (object->objectName().isEmpty())
            missing.append(QStringLiteral("(unnamed %1) %2").arg(QString::fromLatin1(object->metaObject()->className()), text));
        else if (!texts.component(object->objectName()))
            missing.append(object->objectName());
    }
    // A name shared by several objects, or the same unnamed class and text met twice, appears
    // once.
    missing.removeDuplicates();
    return missing;
}

} // namespace kestrum::ui::LanguageWalker
