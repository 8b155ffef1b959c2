#include "shell/FileChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace halvora::app {

namespace {

// The name patterns of a filter, from its last parentheses: "TIFF picture (16-bit) (*.tif *.tiff)"
// gives "*.tif", "*.tiff".
QStringList PatternsOf(const QString& filter) {
    static const QRegularExpression patterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = patterns.match(filter);
    return m.hasMatch() ? m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
}

// The extensions a filter names: "TIFF picture (*.tif *.tiff)" gives "tif", "tiff"; empty when
// it takes any file.
QStringList ExtensionsOf(const QString& filter) {
    QStringList extensions;
    for (const QString& pattern : PatternsOf(filter)) {
        if (!pattern.startsWith(QStringLiteral("*.")) || pattern.size() < 3) continue;
        const QString extension = pattern.mid(2).toLower();
        if (extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?'))) return {};
        extensions << extension;
    }
    return extensions;
}

// A filter's name without its patterns: "TIFF picture (16-bit) (*.tif *.tiff)" gives
// "TIFF picture (16-bit)"; a filter without patterns is its own name.
QString NameOfFilter(const QString& filter) {
    static const QRegularExpression patterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QString name = QString(filter).remove(patterns).trimmed();
    return name.isEmpty() ? filter : name;
}

QString SuffixOf(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

bool IsInside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor) return true;
    return false;
}

bool IsTextInput(const QObject* object) {
    return object && (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit"));
}

QString& LastFolder() {
    static QString folder;
    return folder;
}

template <typename Visit>
void WalkItems(QQuickItem* item, const Visit& visit) {
    if (!item) return;
    visit(item);
    for (QQuickItem* child : item->childItems()) WalkItems(child, visit);
}

QObject* OwnerInheriting(QObject* object, const char* className) {
    for (QObject* o = object; o; o = o->parent())
        if (o->inherits(className)) return o;
    return nullptr;
}

template <typename Test>
QObject* Descendant(QObject* root, const Test& test) {
    if (!root) return nullptr;
    for (QObject* child : root->children()) {
        if (test(child)) return child;
        if (QObject* found = Descendant(child, test)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems()) {
            if (test(child)) return child;
            if (QObject* found = Descendant(child, test)) return found;
        }
    return nullptr;
}

}  // namespace

FileChoice::FileChoice(QObject* parent) : QObject(parent) {}

void FileChoice::SetDialog(QObject* dialog) {
    if (dialog_ == dialog) return;
    if (dialog_) disconnect(dialog_, nullptr, this, nullptr);
    dialog_ = dialog;
    impl_.clear();
    if (dialog_) {
        connect(dialog_, SIGNAL(visibleChanged()), this, SLOT(OnVisibleChanged()));
        connect(dialog_, SIGNAL(accepted()), this, SLOT(OnDialogAccepted()));
        if (dialog_->metaObject()->indexOfSignal("fileModeChanged()") >= 0)
            connect(dialog_, SIGNAL(fileModeChanged()), this, SLOT(OnFileModeChanged()));
        OnFileModeChanged();
    }
    emit DialogChanged();
}

void FileChoice::OnFileModeChanged() {
    // A save is accepted with "Save", not the toolkit's "Open".
    if (dialog_ && CurrentMode() == Mode::SaveFile && dialog_->property("acceptLabel").toString().isEmpty())
        dialog_->setProperty("acceptLabel", QStringLiteral("Save"));
}

void FileChoice::OnVisibleChanged() {
    if (!dialog_ || !dialog_->property("visible").toBool()) return;
    picked_.clear();
    rangeStart_.clear();
    if (!reopening_) typeChosen_ = false;
    reopening_ = false;
    rowPicked_ = false;
    TakeStartFolder();
    // A new opening starts from the name the dialog was given, not the last one typed.
    saveName_ = QFileInfo(LocalPathOf(dialog_->property("selectedFile").toUrl())).fileName();
    lastFileName_ = saveName_;
    // The in-window dialog is shown once the toolkit has handled the opening.
    QTimer::singleShot(0, this, [this] { Attach(); });
}

FileChoice::Mode FileChoice::CurrentMode() const {
    if (!dialog_ || dialog_->metaObject()->indexOfProperty("fileMode") < 0) return Mode::Folder;
    switch (dialog_->property("fileMode").toInt()) {  // FileDialog.OpenFile 0, OpenFiles 1, SaveFile 2
    case 1: return Mode::OpenFiles;
    case 2: return Mode::SaveFile;
    default: return Mode::OpenFile;
    }
}

void FileChoice::Attach() {
    if (!dialog_) return;
    auto* window = qobject_cast<QQuickWindow*>(dialog_->property("parentWindow").value<QWindow*>());
    if (!window) return;
    if (CurrentMode() == Mode::Folder) return AttachFolders(window);
    // The toolkit's own dialog: the one visible FileDialogImpl drawn in the window.
    QObject* impl = nullptr;
    QQuickItem* field = nullptr;
    WalkItems(window->contentItem(), [&](QQuickItem* item) {
        if (impl || item->objectName() != QLatin1String("fileNameTextField")) return;
        QObject* owner = OwnerInheriting(item, "QQuickFileDialogImpl");
        if (owner && owner->property("visible").toBool()) {
            impl = owner;
            field = item;
        }
    });
    if (!impl) return;  // the desktop's dialog: its answer is read as it is
    if (impl_ != impl) {
        if (impl_) disconnect(impl_, nullptr, this, nullptr);
        impl_ = impl;
        connect(impl, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(OnFolderChanged()));
        connect(impl, SIGNAL(selectedFileChanged(QUrl)), this, SLOT(OnFileClicked()));
        connect(impl, SIGNAL(filterSelected(QString)), this, SLOT(OnFilterChanged()));
        connect(field, SIGNAL(textEdited()), this, SLOT(OnNameEdited()));
        nameField_ = field;
        QObject* list = Descendant(impl, [](QObject* o) { return o->objectName() == QLatin1String("fileDialogListView"); });
        listModel_ = list ? list->property("model").value<QObject*>() : nullptr;
        list_ = qobject_cast<QQuickItem*>(list);
        if (list_) {
            // The toolkit leaves its list out of the Tab round.
            list_->setActiveFocusOnTab(true);
            connect(list_, SIGNAL(currentIndexChanged()), this, SLOT(OnFolderRowCurrent()));
            connect(list_, SIGNAL(countChanged()), this, SLOT(OnFolderRowCurrent()));
            // Rows made while scrolling show the picks too.
            connect(list_, SIGNAL(contentYChanged()), this, SLOT(ShowPickedRows()));
            connect(list_, SIGNAL(countChanged()), this, SLOT(ShowPickedRows()));
        }
        nameLabel_ = qobject_cast<QQuickItem*>(Descendant(impl, [field](QObject* o) {
            return o != field && o->inherits("QQuickLabel") && o->property("text").toString() == QLatin1String("File name");
        }));
        // The type box showed each type with all its patterns, which do not fit it: it shows the
        // type's name, as desktop pickers do (the list it opens still names the patterns).
        typeBox_ = Descendant(impl, [](QObject* o) { return o->inherits("QQuickComboBox"); });
        // Its text follows the index only after the index's own signal: the name is taken then.
        if (typeBox_) connect(typeBox_, SIGNAL(currentTextChanged()), this, SLOT(ShowTypeName()));
        QObject* bar = Descendant(impl, [](QObject* o) { return o->inherits("QQuickFolderBreadcrumbBar"); });
        pathField_ = bar ? bar->property("textField").value<QObject*>() : nullptr;
        if (pathField_) connect(pathField_, SIGNAL(visibleChanged()), this, SLOT(OnPathFieldShown()));
    }
    ApplyStartFolder();
    // The toolkit rewrites the field from its own file name, which keeps only the last part of a
    // path and is emptied when the folder changes: a typed "other/name.tif" or the suggested name
    // would be lost. The name to save as is kept here and shown again after each such rewrite.
    if (CurrentMode() == Mode::SaveFile) ShowSaveName(impl_->property("fileName").toString());
    lastFilter_ = CurrentFilter();
    // The type shown is the one of the name offered: a picture name is not offered under "FITS".
    if (CurrentMode() == Mode::SaveFile) FollowNameType(saveName_);
    ShowTypeName();
    ApplyListFilter();
    acceptButton_ = Descendant(impl, [](QObject* o) {
        if (!o->inherits("QQuickAbstractButton")) return false;
        const QString text = o->property("text").toString();
        return text == QLatin1String("Open") || text == QLatin1String("Save");
    });
    const Mode mode = CurrentMode();
    if (mode == Mode::SaveFile && acceptButton_) acceptButton_->setProperty("text", QStringLiteral("Save"));
    // The field shows what the user typed or picked, never the toolkit's own file name, which
    // keeps only the last part of a typed path and would rewrite it under the typing.
    if (mode == Mode::SaveFile || mode == Mode::OpenFiles)
        QQmlProperty(nameField_, QStringLiteral("text")).write(nameField_->property("text"));
    // Several files: the name field shows (and takes) the picked names.
    if (mode == Mode::OpenFiles) {
        nameField_->setVisible(true);
        if (nameLabel_) nameLabel_->setVisible(true);
        ShowPicked();
    }
    WatchWindow(window);
    rowPicked_ = false;
    ClearToolkitRow();
}

void FileChoice::WatchWindow(QQuickWindow* window) {
    if (keyWindow_ == window) return;
    if (keyWindow_) keyWindow_->removeEventFilter(this);
    keyWindow_ = window;
    window->installEventFilter(this);
}

void FileChoice::AttachFolders(QQuickWindow* window) {
    QObject* impl = nullptr;
    WalkItems(window->contentItem(), [&](QQuickItem* item) {
        // Named "fileDialogListView" in the Fusion style's folder dialog, "folderDialogListView" in others.
        if (impl || !item->inherits("QQuickListView") ||
            (item->objectName() != QLatin1String("folderDialogListView") && item->objectName() != QLatin1String("fileDialogListView")))
            return;
        QObject* owner = OwnerInheriting(item, "QQuickFolderDialogImpl");
        if (owner && owner->property("visible").toBool()) {
            impl = owner;
            list_ = item;
        }
    });
    if (!impl) return;  // the desktop's dialog
    if (impl_ != impl) {
        if (impl_) disconnect(impl_, nullptr, this, nullptr);
        impl_ = impl;
        connect(impl, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(OnFolderChanged()));
        // The folder is listed in the background; the list makes its first row current once
        // the rows arrive, so the choice is put back then too.
        connect(list_, SIGNAL(countChanged()), this, SLOT(OnFolderChanged()));
        connect(list_, SIGNAL(currentIndexChanged()), this, SLOT(OnFolderRowCurrent()));
        // The toolkit leaves its list out of the Tab round.
        list_->setActiveFocusOnTab(true);
        QObject* bar = Descendant(impl, [](QObject* o) { return o->inherits("QQuickFolderBreadcrumbBar"); });
        pathField_ = bar ? bar->property("textField").value<QObject*>() : nullptr;
        if (pathField_) connect(pathField_, SIGNAL(visibleChanged()), this, SLOT(OnPathFieldShown()));
        acceptButton_ = Descendant(impl, [](QObject* o) {
            return o->inherits("QQuickAbstractButton") && o->property("text").toString() == QLatin1String("Open");
        });
    }
    ApplyStartFolder();
    WatchWindow(window);
    rowPicked_ = false;
    SelectShownFolder();
    // The toolkit hands the keys to its first row only when the folder shown has subfolders; the
    // dialog takes them in any folder, instead of leaving them behind it.
    if (!InDialog(window->activeFocusItem())) FocusList(Qt::PopupFocusReason);
}

void FileChoice::OnFolderRowCurrent() {
    // A row the toolkit made current by itself gives way: in a folder dialog to the folder shown,
    // in a file dialog to no highlight, so that the row shown as chosen is always the one "Open"
    // takes.
    if (!rowPicked_ && list_ && list_->property("currentIndex").toInt() >= 0)
        QTimer::singleShot(0, this, [this] {
            if (rowPicked_) return;
            if (CurrentMode() == Mode::Folder) SelectShownFolder();
            else ClearToolkitRow();
        });
}

void FileChoice::ClearToolkitRow() {
    if (!impl_ || !list_ || CurrentMode() == Mode::Folder) return;
    auto* current = list_->property("currentItem").value<QQuickItem*>();
    if (!current) return;
    // The file the dialog holds as chosen may stay highlighted (a suggested name that exists).
    if (current->property("file").toUrl() == impl_->property("selectedFile").toUrl()) return;
    list_->setProperty("currentIndex", -1);
    LetGoOfRow();
}

bool FileChoice::InDialog(const QQuickItem* item) const {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem") && at->parent() == impl_) return true;
    return false;
}

bool FileChoice::eventFilter(QObject* watched, QEvent* event) {
    if (watched != keyWindow_ || !impl_ || !list_ || !impl_->property("visible").toBool()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const QPointF at = static_cast<QMouseEvent*>(event)->scenePosition();
        if (list_->isVisible() && list_->contains(list_->mapFromScene(at))) rowPicked_ = true;
        // Names typed for opening leave the toolkit's Open off (it knows only a picked row): a
        // click on it opens them as Enter in the field does.
        auto* accept = qobject_cast<QQuickItem*>(acceptButton_.data());
        if (CurrentMode() == Mode::OpenFiles && nameField_ && accept && accept->isVisible() && !accept->isEnabled() &&
            accept->contains(accept->mapFromScene(at)) && !nameField_->property("text").toString().trimmed().isEmpty()) {
            NameEntered();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* quick = qobject_cast<QQuickWindow*>(keyWindow_.data());
    QQuickItem* focused = quick ? quick->activeFocusItem() : nullptr;
    if (!InDialog(focused)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    const bool command = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (IsInside(focused, list_)) {
        switch (key->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Home: case Qt::Key_End:
        case Qt::Key_PageUp: case Qt::Key_PageDown: rowPicked_ = true; break;
        default: break;
        }
        if (CurrentMode() == Mode::OpenFiles) {
            const int count = list_->property("count").toInt();
            if (key->key() == Qt::Key_A && (modifiers & Qt::ControlModifier)) {
                PickAll(-1);
                return true;
            }
            if ((modifiers & Qt::ShiftModifier) && (key->key() == Qt::Key_End || key->key() == Qt::Key_Home)) {
                PickAll(key->key() == Qt::Key_End ? count - 1 : 0);
                return true;
            }
        }
    }
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !command) {
        TabFrom(focused, key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && !command) {
        if (focused == nameField_) return NameEntered();
        if (focused && focused == pathField_) return FolderEntered();
        // Enter on a current row is the row's own (into the folder, or the file opened); in the
        // list without one it is "Open" (a folder dialog takes the folder shown) or "Save".
        if (IsInside(focused, list_)) {
            auto* current = list_->property("currentItem").value<QQuickItem*>();
            if (current && IsInside(focused, current)) return false;
            PressAccept();
            return true;
        }
        return false;
    }
    // A path typed where no text box takes it starts the dialog's folder field.
    const QString text = key->text();
    if (!command && !IsTextInput(focused) && (text == QLatin1String("/") || text == QLatin1String("~"))) {
        TypePath(text);
        return true;
    }
    return false;
}

QList<QQuickItem*> FileChoice::TabRing() const {
    // Top to bottom as the dialog draws them: the folder bar (its up button and crumbs, or the
    // typed folder), the list, the name, the type, and the buttons.
    QList<QQuickItem*> ring;
    const auto usable = [](QQuickItem* item) { return item && item->isVisible() && item->isEnabled(); };
    auto* bar = qobject_cast<QQuickItem*>(Descendant(impl_, [](QObject* o) { return o->inherits("QQuickFolderBreadcrumbBar"); }));
    auto* field = qobject_cast<QQuickItem*>(pathField_.data());
    if (usable(field)) {
        ring << field;
    } else if (bar) {
        WalkItems(bar, [&](QQuickItem* item) {
            if (item->inherits("QQuickAbstractButton") && usable(item)) ring << item;
        });
    }
    if (usable(list_)) ring << list_;
    if (usable(nameField_)) ring << nameField_;
    if (auto* types = qobject_cast<QQuickItem*>(typeBox_.data()); usable(types)) ring << types;
    if (auto* box = qobject_cast<QQuickItem*>(Descendant(impl_, [](QObject* o) { return o->inherits("QQuickDialogButtonBox"); })))
        WalkItems(box, [&](QQuickItem* item) {
            if (item->inherits("QQuickAbstractButton") && usable(item)) ring << item;
        });
    return ring;
}

void FileChoice::TabFrom(QQuickItem* focused, bool forward) {
    const QList<QQuickItem*> ring = TabRing();
    if (ring.isEmpty()) return;
    int at = -1;
    for (int i = 0; i < ring.size() && at < 0; ++i)
        if (IsInside(focused, ring[i])) at = i;
    const int count = int(ring.size());
    const int next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    // Into the list at its current row, or the list itself when no row is current.
    if (ring[next] == list_) FocusList(reason);
    else ring[next]->forceActiveFocus(reason);
}

void FileChoice::PressAccept() {
    auto* button = qobject_cast<QQuickItem*>(acceptButton_.data());
    if (!button || !button->isVisible() || !button->isEnabled()) return;
    QMetaObject::invokeMethod(button, "clicked");
}

void FileChoice::TypePath(const QString& start) {
    auto* field = qobject_cast<QQuickItem*>(pathField_.data());
    if (!field) return;
    // As the toolkit's own Ctrl+L shows it, with the typed start in place of the folder.
    if (auto* bar = field->parentItem())
        if (auto* crumbs = bar->property("contentItem").value<QQuickItem*>()) crumbs->setVisible(false);
    field->setProperty("text", start);
    field->setVisible(true);
    field->forceActiveFocus(Qt::ShortcutFocusReason);
    field->setProperty("cursorPosition", start.size());
    UpdateAccept();
}

bool FileChoice::FolderEntered() {
    // The toolkit's own Enter goes into the folder and then hides its field by toggling it: when
    // the folder shown before and the typed one both hold subfolders, the first row has already
    // taken the keys by then (which hid the field), so the toggle brings the field back over the
    // folder. Here the dialog goes there and the list takes the keys, which hides the field once.
    QString typed = pathField_->property("text").toString().trimmed();
    // "~" is the home folder here as in every other field of the program, which the toolkit's own
    // Enter does not know.
    if (typed == QLatin1String("~") || typed.startsWith(QStringLiteral("~/"))) typed = QDir::homePath() + typed.mid(1);
    // Anything but a folder is left to the toolkit.
    if (!QDir::isAbsolutePath(typed) || !QFileInfo(typed).isDir()) return false;
    impl_->setProperty("currentFolder", QUrl::fromLocalFile(QDir::cleanPath(typed)));
    FocusList(Qt::OtherFocusReason);
    return true;
}

bool FileChoice::NameEntered() {
    const Mode mode = CurrentMode();
    const QString text = nameField_->property("text").toString().trimmed();
    if (text.isEmpty() || (mode != Mode::SaveFile && mode != Mode::OpenFiles)) return true;
    const QString folder = CurrentFolderPath();
    const auto resolve = [&folder](const QString& name) {
        QString given = name.trimmed();
        if (given == QLatin1String("~") || given.startsWith(QStringLiteral("~/"))) given = QDir::homePath() + given.mid(1);
        if (QDir::isAbsolutePath(given)) return QDir::cleanPath(given);
        return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).filePath(given));
    };
    const QStringList names = TypedNames(text);
    // A folder typed and Enter: the dialog goes there and the name to save as comes back.
    if (names.size() == 1) {
        const QString typed = resolve(names.front());
        if (!typed.isEmpty() && QFileInfo(typed).isDir()) {
            if (mode == Mode::SaveFile) saveName_ = lastFileName_;
            impl_->setProperty("currentFolder", QUrl::fromLocalFile(typed));
            if (mode == Mode::SaveFile) ShowSaveName(lastFileName_);
            else nameField_->setProperty("text", QString());
            return true;
        }
    }
    if (mode == Mode::SaveFile) {
        // A full path: the dialog shows the folder it writes into, then saves as Save does.
        const QString target = resolve(text);
        const QFileInfo info(target);
        if (!target.isEmpty() && info.dir().exists() && info.path() != folder) {
            saveName_ = info.fileName();
            impl_->setProperty("currentFolder", QUrl::fromLocalFile(info.path()));
            ShowSaveName(saveName_);
        }
        SetImplSelection(saveName_);
        PressAccept();
        return true;
    }
    // Several files: those that are there are opened, from the folder they lie in.
    QStringList found;
    for (const QString& name : names)
        if (const QString file = resolve(name); !file.isEmpty() && QFileInfo(file).isFile()) found << file;
    if (found.isEmpty()) return true;
    const QString where = QFileInfo(found.front()).path();
    if (where != folder) impl_->setProperty("currentFolder", QUrl::fromLocalFile(where));
    QStringList shown;
    for (const QString& file : found)
        shown << (QFileInfo(file).path() == where ? QFileInfo(file).fileName() : file);
    picked_ = shown;
    ShowPicked();
    settingName_ = true;
    impl_->setProperty("selectedFile", QUrl::fromLocalFile(found.front()));
    settingName_ = false;
    PressAccept();
    return true;
}

void FileChoice::PickAll(int toRow) {
    const QStringList listed = ListedFiles();
    if (listed.isEmpty()) return;
    if (toRow < 0) {
        picked_ = listed;
    } else {
        // From the last row picked alone to the first or the last row, as Shift+Home or End.
        QString to;
        for (int row = toRow, step = toRow == 0 ? 1 : -1; row >= 0 && row < listModel_->property("count").toInt(); row += step) {
            QVariant isDir, name;
            QMetaObject::invokeMethod(listModel_, "get", Q_RETURN_ARG(QVariant, isDir), Q_ARG(int, row),
                                      Q_ARG(QString, QStringLiteral("fileIsDir")));
            if (isDir.toBool()) continue;
            QMetaObject::invokeMethod(listModel_, "get", Q_RETURN_ARG(QVariant, name), Q_ARG(int, row),
                                      Q_ARG(QString, QStringLiteral("fileName")));
            to = name.toString();
            break;
        }
        const QString from = rangeStart_.isEmpty() ? (toRow == 0 ? listed.last() : listed.front()) : rangeStart_;
        picked_ = RangeBetween(listed, from, to);
    }
    ShowPicked();
}

void FileChoice::FollowNameType(const QString& name) {
    if (!dialog_ || !typeBox_ || CurrentMode() != Mode::SaveFile) return;
    const QStringList filters = dialog_->property("nameFilters").toStringList();
    const int type = TypeOfName(QFileInfo(name.trimmed()).fileName(), filters);
    if (type < 0 || filters.value(type) == CurrentFilter()) return;
    typeBox_->setProperty("currentIndex", type);
    // As a choice in the box: the dialog lists that type's files and keeps it as chosen.
    QMetaObject::invokeMethod(typeBox_, "activated", Q_ARG(int, type));
}

void FileChoice::TakeStartFolder() {
    startFolder_.clear();
    if (!dialog_) return;
    const QString shown = LocalPathOf(dialog_->property("currentFolder").toUrl());
    // The toolkit's own start is the program's working folder, which means nothing to the user.
    if (!shown.isEmpty() && QFileInfo(shown).isDir() && QDir(shown) != QDir(QDir::currentPath())) return;
    startFolder_ = StartFolder();
    dialog_->setProperty("currentFolder", QUrl::fromLocalFile(startFolder_));
}

void FileChoice::ApplyStartFolder() {
    if (startFolder_.isEmpty() || !impl_) return;
    impl_->setProperty("currentFolder", QUrl::fromLocalFile(startFolder_));
    startFolder_.clear();
}

QString FileChoice::StartFolder() {
    const QString last = LastFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void FileChoice::RememberFolder(const QString& folder) {
    if (folder.isEmpty()) LastFolder().clear();
    else if (QFileInfo(folder).isDir()) LastFolder() = QDir::cleanPath(folder);
}

int FileChoice::TypeOfName(const QString& name, const QStringList& filters) {
    const QString suffix = SuffixOf(name).toLower();
    if (suffix.isEmpty()) return -1;
    for (int i = 0; i < filters.size(); ++i)
        if (ExtensionsOf(filters[i]).contains(suffix)) return i;
    return -1;
}

void FileChoice::LetGoOfRow() {
    // A row that is no longer current keeps the keyboard focus it had: the list takes it back,
    // so that Enter is the list's ("Open"), not the unmarked row's.
    auto* quick = qobject_cast<QQuickWindow*>(keyWindow_.data());
    QQuickItem* focused = quick ? quick->activeFocusItem() : nullptr;
    if (focused && focused != list_ && IsInside(focused, list_)) focused->setFocus(false);
}

void FileChoice::FocusList(Qt::FocusReason reason) {
    if (auto* current = list_->property("currentItem").value<QQuickItem*>()) {
        current->forceActiveFocus(reason);
        return;
    }
    list_->forceActiveFocus(reason);
    LetGoOfRow();
}

void FileChoice::SelectShownFolder() {
    // The toolkit highlights the first subfolder of every folder it shows and "Open" takes it: the
    // folder one has gone into is the choice until a subfolder is clicked.
    if (!impl_ || !list_) return;
    list_->setProperty("currentIndex", -1);
    LetGoOfRow();
    impl_->setProperty("selectedFolder", impl_->property("currentFolder"));
}

void FileChoice::ShowTypeName() {
    if (typeBox_) typeBox_->setProperty("displayText", NameOfFilter(typeBox_->property("currentText").toString()));
}

QString FileChoice::CurrentFolderPath() const {
    const QUrl folder = impl_ ? impl_->property("currentFolder").toUrl() : dialog_ ? dialog_->property("currentFolder").toUrl() : QUrl();
    return LocalPathOf(folder);
}

QString FileChoice::CurrentFilter() const {
    if (!dialog_) return {};
    const QStringList filters = dialog_->property("nameFilters").toStringList();
    QObject* source = impl_ ? impl_.data() : dialog_.data();
    auto* filter = source->property("selectedNameFilter").value<QObject*>();
    const int index = filter ? filter->property("index").toInt() : 0;
    return index >= 0 && index < filters.size() ? filters[index] : filters.value(0);
}

void FileChoice::SetImplSelection(const QString& name) {
    if (!impl_) return;
    const QString folder = CurrentFolderPath();
    if (folder.isEmpty() || name.trimmed().isEmpty()) return;
    settingName_ = true;
    impl_->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder).filePath(name.trimmed())));
    settingName_ = false;
    UpdateAccept();
}

void FileChoice::UpdateAccept() {
    if (!acceptButton_ || !nameField_ || CurrentMode() != Mode::SaveFile) return;
    const bool typingPath = pathField_ && pathField_->property("visible").toBool();
    acceptButton_->setProperty("enabled", !typingPath && !saveName_.trimmed().isEmpty());
}

void FileChoice::OnPathFieldShown() {
    UpdateAccept();
    // A typed folder taken or given up: the keys go back to the list, not to nowhere.
    auto* field = qobject_cast<QQuickItem*>(pathField_.data());
    auto* quick = qobject_cast<QQuickWindow*>(keyWindow_.data());
    if (!field || field->isVisible() || !list_ || !quick || !impl_ || !impl_->property("visible").toBool()) return;
    // Hidden by its own Enter or Escape (the focus still in it), not by a click elsewhere.
    QQuickItem* focused = quick->activeFocusItem();
    if (focused && focused != field && InDialog(focused)) return;
    QTimer::singleShot(0, this, [this] {
        if (list_) FocusList(Qt::OtherFocusReason);
    });
}

void FileChoice::OnFolderChanged() {
    if (CurrentMode() == Mode::Folder) {
        // After the toolkit's own choice of a subfolder for the new folder.
        if (sender() != list_) rowPicked_ = false;
        QTimer::singleShot(0, this, [this] {
            if (!rowPicked_) SelectShownFolder();
        });
        return;
    }
    if (!impl_ || !nameField_) return;
    // A new folder shows no row as chosen until the user picks one.
    rowPicked_ = false;
    if (CurrentMode() == Mode::SaveFile) {
        // Another folder keeps the typed name.
        SetImplSelection(saveName_);
        ShowSaveName(saveName_);
    } else if (CurrentMode() == Mode::OpenFiles) {
        picked_.clear();
        rangeStart_.clear();
        ShowPicked();
    }
}

void FileChoice::OnNameEdited() {
    if (!nameField_) return;
    const QString text = nameField_->property("text").toString();
    if (CurrentMode() == Mode::SaveFile) {
        saveName_ = text;
        SetImplSelection(text);
        ShowSaveName(text);
        // A plain name is the one to come back to when a folder is typed over it.
        const QString typed = text.trimmed();
        if (!typed.isEmpty() && !typed.contains(QLatin1Char('/')) && !typed.startsWith(QLatin1Char('~')) &&
            !QFileInfo(QDir(CurrentFolderPath()).filePath(typed)).isDir())
            lastFileName_ = typed;
        // A name typed with another type's extension shows that type: the file is written as it.
        FollowNameType(typed);
    }
    if (CurrentMode() == Mode::OpenFiles) picked_ = TypedNames(text);
}

void FileChoice::ApplyListFilter() {
    // The toolkit reads a filter's patterns from its first "(" to its last ")", so a type named
    // "TIFF picture (16-bit) (*.tif *.tiff)" would list only the .tiff files: the list gets the
    // patterns of the last parentheses instead.
    // Writing through QQmlProperty drops the toolkit's binding, which would put its reading back.
    const QStringList patterns = PatternsOf(CurrentFilter());
    if (listModel_ && !patterns.isEmpty() && listModel_->property("nameFilters").toStringList() != patterns)
        QQmlProperty(listModel_, QStringLiteral("nameFilters")).write(patterns);
}

void FileChoice::OnFilterChanged() {
    ApplyListFilter();
    // The toolkit also announces its own resets of the type (on opening): only a change counts.
    const QString filter = CurrentFilter();
    if (filter == lastFilter_) return;
    lastFilter_ = filter;
    typeChosen_ = true;
    if (!impl_ || !nameField_ || CurrentMode() != Mode::SaveFile) return;
    const QString typed =
        WithTypeExtension(saveName_, CurrentFilter(), dialog_ ? dialog_->property("nameFilters").toStringList() : QStringList());
    SetImplSelection(typed);
    ShowSaveName(typed);
}

void FileChoice::OnFileClicked() {
    if (settingName_ || !impl_ || !nameField_) return;
    const Mode mode = CurrentMode();
    if (mode != Mode::OpenFiles && mode != Mode::SaveFile) return;
    const QString file = LocalPathOf(impl_->property("selectedFile").toUrl());
    const QFileInfo info(file);
    if (file.isEmpty() || info.isDir()) return;
    const QString name = info.fileName();
    if (mode == Mode::SaveFile) {
        // A file clicked in the list is the name to save as. The toolkit also selects the typed
        // name's last part on its own (on accepting): that keeps the typed path.
        if (name != QFileInfo(saveName_.trimmed()).fileName()) ShowSaveName(name);
        UpdateAccept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const bool control = modifiers & Qt::ControlModifier;
    if (modifiers & Qt::ShiftModifier) {
        // Shift picks the files from the last plain or Ctrl click to this one, as listed; with Ctrl
        // they join the files already picked. The range's start stays for the next Shift+click.
        const QStringList range = ListedRange(rangeStart_.isEmpty() ? name : rangeStart_, name);
        if (!control) picked_.clear();
        for (const QString& file : range)
            if (!picked_.contains(file)) picked_ << file;
        if (range.isEmpty() && !picked_.contains(name)) picked_ << name;
    } else if (control) {
        if (picked_.contains(name))
            picked_.removeAll(name);
        else
            picked_ << name;
        rangeStart_ = name;
    } else {
        picked_ = {name};
        rangeStart_ = name;
    }
    ShowPicked();
}

QStringList FileChoice::ListedFiles() const {
    QStringList files;
    if (!listModel_) return files;
    const int count = listModel_->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QVariant isDir, fileName;
        QMetaObject::invokeMethod(listModel_, "get", Q_RETURN_ARG(QVariant, isDir), Q_ARG(int, i),
                                  Q_ARG(QString, QStringLiteral("fileIsDir")));
        if (isDir.toBool()) continue;
        QMetaObject::invokeMethod(listModel_, "get", Q_RETURN_ARG(QVariant, fileName), Q_ARG(int, i),
                                  Q_ARG(QString, QStringLiteral("fileName")));
        files << fileName.toString();
    }
    return files;
}

QStringList FileChoice::ListedRange(const QString& from, const QString& to) const {
    return RangeBetween(ListedFiles(), from, to);
}

QStringList FileChoice::RangeBetween(const QStringList& listed, const QString& from, const QString& to) {
    const qsizetype start = listed.indexOf(from), end = listed.indexOf(to);
    if (start < 0 || end < 0) return end < 0 ? QStringList() : QStringList{to};
    return start <= end ? listed.mid(start, end - start + 1) : listed.mid(end, start - end + 1);
}

void FileChoice::ShowSaveName(const QString& name) {
    saveName_ = name;
    if (nameField_ && nameField_->property("text").toString() != name) nameField_->setProperty("text", name);
}

void FileChoice::ShowPickedRows() {
    // Every picked file shows picked in the list, not only the row last clicked.
    if (!list_ || CurrentMode() != Mode::OpenFiles) return;
    WalkItems(list_, [this](QQuickItem* item) {
        if (!item->inherits("QQuickFileDialogDelegate")) return;
        const QString name = QFileInfo(LocalPathOf(item->property("file").toUrl())).fileName();
        const bool picked = picked_.contains(name);
        if (item->property("highlighted").toBool() != picked) item->setProperty("highlighted", picked);
    });
}

void FileChoice::ShowPicked() {
    ShowPickedRows();
    if (!nameField_) return;
    QString text;
    if (picked_.size() == 1) {
        text = picked_.front();
    } else {
        QStringList quoted;
        for (const QString& name : picked_) quoted << QLatin1Char('"') + name + QLatin1Char('"');
        text = quoted.join(QLatin1Char(' '));
    }
    nameField_->setProperty("text", text);
}

QStringList FileChoice::paths() const {
    QStringList found;
    if (!dialog_) return found;
    const Mode mode = CurrentMode();
    if (mode == Mode::Folder) {
        const QString folder = LocalPathOf(dialog_->property("selectedFolder").toUrl());
        if (!folder.isEmpty()) found << folder;
        return found;
    }
    const QString folder = CurrentFolderPath();
    const auto inFolder = [&folder](const QString& name) {
        QString given = name.trimmed();
        if (given == QLatin1String("~") || given.startsWith(QStringLiteral("~/"))) given = QDir::homePath() + given.mid(1);
        if (QDir::isAbsolutePath(given)) return QDir::cleanPath(given);
        return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).filePath(given));
    };
    if (mode == Mode::SaveFile) {
        QString file;
        if (impl_ && !saveName_.trimmed().isEmpty())
            file = inFolder(saveName_);
        else
            file = LocalPathOf(dialog_->property("selectedFile").toUrl());
        if (file.isEmpty()) return found;
        const QFileInfo info(file);
        const QString named = WithTypeExtension(info.fileName(), CurrentFilter(),
                                                 dialog_->property("nameFilters").toStringList(), typeChosen_);
        found << QDir(info.path()).filePath(named);
        return found;
    }
    if (mode == Mode::OpenFiles && impl_ && nameField_) {
        for (const QString& name : TypedNames(nameField_->property("text").toString())) {
            const QString file = inFolder(name);
            if (!file.isEmpty() && QFileInfo(file).isFile() && !found.contains(file)) found << file;
        }
        if (!found.isEmpty()) return found;
    }
    for (const QUrl& url : dialog_->property("selectedFiles").value<QList<QUrl>>()) {
        const QString file = LocalPathOf(url);
        if (!file.isEmpty() && !found.contains(file)) found << file;
    }
    if (found.isEmpty()) {
        const QString file = LocalPathOf(dialog_->property("selectedFile").toUrl());
        if (!file.isEmpty()) found << file;
    }
    if (mode == Mode::OpenFile && found.size() > 1) found = found.mid(0, 1);
    return found;
}

void FileChoice::OnDialogAccepted() {
    if (CurrentMode() == Mode::SaveFile && impl_) {
        const QString file = path();
        if (!file.isEmpty() && QFileInfo(file).isFile()) return AskReplace(file);
    }
    Chosen();
}

void FileChoice::Chosen() {
    // The next dialog opens where this one ended.
    const QString first = path();
    if (!first.isEmpty()) RememberFolder(CurrentMode() == Mode::Folder ? first : QFileInfo(first).path());
    emit chosen();
}

void FileChoice::AskReplace(const QString& file) {
    auto* window = dialog_ ? qobject_cast<QQuickWindow*>(dialog_->property("parentWindow").value<QWindow*>()) : nullptr;
    QQmlEngine* engine = dialog_ ? qmlEngine(dialog_) : nullptr;
    if (!engine && impl_) engine = qmlEngine(impl_);
    QObject* question = nullptr;
    if (window && engine) {
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Orvella/Shell/ReplaceFileQuestion.qml")));
        const QFileInfo info(file);
        question = component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())},
                                                          {QStringLiteral("fileName"), info.fileName()},
                                                          {QStringLiteral("folder"), QDir::toNativeSeparators(info.path())}});
        if (!question) qWarning("%s", qPrintable(component.errorString()));
    }
    if (!question) {
        // Nowhere to ask: going back to the dialog is safer than writing over the file.
        Reopen(file);
        return;
    }
    if (question_) question_->deleteLater();
    question_ = question;
    question->setParent(this);
    askedFile_ = file;
    connect(question, SIGNAL(replaceChosen()), this, SLOT(OnReplaceChosen()));
    connect(question, SIGNAL(keepChosen()), this, SLOT(OnKeepChosen()));
    QMetaObject::invokeMethod(question, "open");
}

void FileChoice::OnReplaceChosen() {
    if (question_) question_->deleteLater();
    Chosen();
}

void FileChoice::OnKeepChosen() {
    if (question_) question_->deleteLater();
    Reopen(askedFile_);
}

void FileChoice::Reopen(const QString& file) {
    if (!dialog_) return;
    reopening_ = true;
    suggest(file);
    // Back in the dialog, the type stays the one it was accepted with.
    const QStringList filters = dialog_->property("nameFilters").toStringList();
    if (auto* filter = dialog_->property("selectedNameFilter").value<QObject*>(); filter && filters.contains(lastFilter_))
        filter->setProperty("index", int(filters.indexOf(lastFilter_)));
    QMetaObject::invokeMethod(dialog_, "open");
}

void FileChoice::suggest(const QString& name) {
    if (!dialog_ || name.trimmed().isEmpty()) return;
    const QString file = QDir::isAbsolutePath(name) ? name : QDir(StartFolder()).filePath(name);
    dialog_->setProperty("currentFolder", QUrl::fromLocalFile(QFileInfo(file).path()));
    dialog_->setProperty("selectedFile", QUrl::fromLocalFile(file));
}

QString FileChoice::path() const {
    const QStringList all = paths();
    return all.isEmpty() ? QString() : all.front();
}

QList<QUrl> FileChoice::urls() const {
    QList<QUrl> list;
    for (const QString& p : paths()) list << QUrl::fromLocalFile(p);
    return list;
}

QUrl FileChoice::url() const {
    const QString p = path();
    return p.isEmpty() ? QUrl() : QUrl::fromLocalFile(p);
}

QString FileChoice::WithTypeExtension(const QString& name, const QString& filter, const QStringList& filters,
                                      bool replaceOther) {
    const QStringList extensions = ExtensionsOf(filter);
    if (name.trimmed().isEmpty() || extensions.isEmpty()) return name;
    const QString suffix = SuffixOf(name).toLower();
    if (extensions.contains(suffix)) return name;
    bool known = false;
    for (const QString& other : filters) known = known || (!suffix.isEmpty() && ExtensionsOf(other).contains(suffix));
    if (known && !replaceOther) return name;
    if (known) return name.left(name.size() - suffix.size()) + extensions.front();
    return name + QLatin1Char('.') + extensions.front();
}

QStringList FileChoice::TypedNames(const QString& text) {
    QStringList names;
    if (text.contains(QLatin1Char('"'))) {
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
        for (auto it = quoted.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1).trimmed();
            if (!name.isEmpty()) names << name;
        }
        return names;
    }
    if (!text.trimmed().isEmpty()) names << text.trimmed();
    return names;
}

QString FileChoice::LocalPathOf(const QUrl& url) {
    if (url.isEmpty()) return {};
    if (url.isLocalFile()) return url.toLocalFile();
    if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path())) return QDir::cleanPath(url.path());
    return {};
}

}  // namespace halvora::app
