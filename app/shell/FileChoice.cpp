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
    // A new opening starts from the name the dialog was given, not the last one typed.
    saveName_ = QFileInfo(LocalPathOf(dialog_->property("selectedFile").toUrl())).fileName();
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
    // The toolkit rewrites the field from its own file name, which keeps only the last part of a
    // path and is emptied when the folder changes: a typed "other/name.tif" or the suggested name
    // would be lost. The name to save as is kept here and shown again after each such rewrite.
    if (CurrentMode() == Mode::SaveFile) ShowSaveName(impl_->property("fileName").toString());
    lastFilter_ = CurrentFilter();
    ShowTypeName();
    ApplyListFilter();
    acceptButton_ = Descendant(impl, [](QObject* o) {
        if (!o->inherits("QQuickAbstractButton")) return false;
        const QString text = o->property("text").toString();
        return text == QLatin1String("Open") || text == QLatin1String("Save");
    });
    const Mode mode = CurrentMode();
    if (mode == Mode::SaveFile && acceptButton_) acceptButton_->setProperty("text", QStringLiteral("Save"));
    // Several files: the name field shows (and takes) the picked names.
    if (mode == Mode::OpenFiles) {
        nameField_->setVisible(true);
        if (nameLabel_) nameLabel_->setVisible(true);
        ShowPicked();
    }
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
            folderList_ = item;
        }
    });
    if (!impl) return;  // the desktop's dialog
    if (impl_ != impl) {
        if (impl_) disconnect(impl_, nullptr, this, nullptr);
        impl_ = impl;
        connect(impl, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(OnFolderChanged()));
        // The folder is listed in the background; the list makes its first row current once
        // the rows arrive, so the choice is put back then too.
        connect(folderList_, SIGNAL(countChanged()), this, SLOT(OnFolderChanged()));
        connect(folderList_, SIGNAL(currentIndexChanged()), this, SLOT(OnFolderRowCurrent()));
        if (folderWindow_) folderWindow_->removeEventFilter(this);
        folderWindow_ = window;
        window->installEventFilter(this);
    }
    rowPicked_ = false;
    SelectShownFolder();
}

void FileChoice::OnFolderRowCurrent() {
    // A row the toolkit made current by itself gives way to the folder shown.
    if (!rowPicked_ && folderList_ && folderList_->property("currentIndex").toInt() >= 0)
        QTimer::singleShot(0, this, [this] {
            if (!rowPicked_) SelectShownFolder();
        });
}

bool FileChoice::eventFilter(QObject* watched, QEvent* event) {
    if (watched != folderWindow_ || !folderList_ || !folderList_->isVisible()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const QPointF at = static_cast<QMouseEvent*>(event)->scenePosition();
        if (folderList_->contains(folderList_->mapFromScene(at))) rowPicked_ = true;
    } else if (event->type() == QEvent::KeyPress && folderList_->hasActiveFocus()) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Home: case Qt::Key_End:
        case Qt::Key_PageUp: case Qt::Key_PageDown: rowPicked_ = true; break;
        default: break;
        }
    }
    return false;
}

void FileChoice::SelectShownFolder() {
    // The toolkit highlights the first subfolder of every folder it shows and "Open" takes it: the
    // folder one has gone into is the choice until a subfolder is clicked.
    if (!impl_ || !folderList_) return;
    folderList_->setProperty("currentIndex", -1);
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

void FileChoice::OnPathFieldShown() { UpdateAccept(); }

void FileChoice::OnFolderChanged() {
    if (CurrentMode() == Mode::Folder) {
        // After the toolkit's own choice of a subfolder for the new folder.
        if (sender() != folderList_) rowPicked_ = false;
        QTimer::singleShot(0, this, [this] {
            if (!rowPicked_) SelectShownFolder();
        });
        return;
    }
    if (!impl_ || !nameField_) return;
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

void FileChoice::ShowPicked() {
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
    emit chosen();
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
    const QString file = QDir::isAbsolutePath(name) ? name : QDir::home().filePath(name);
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
