// What an editor project keeps of the pictures it was made from: copies of the input stacks in
// the project's "inputs" folder.
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <set>

#include "app/edit/EditorStepHelpers.h"
#include "app/edit/EditorViewModel.h"

namespace halvora::app {

namespace fs = std::filesystem;

QStringList EditorViewModel::CopyInputs(const QString& folder, const QStringList& inputs,
                                        const std::function<void(const QString&)>& status, std::stop_token stop) {
    QString root = QFileInfo(folder).absoluteFilePath();
    while (root.endsWith(QLatin1Char('/')) && root.size() > 1) root.chop(1);
    root += QLatin1Char('/');
    QStringList unique;
    for (const QString& input : inputs) {
        const QString full = QFileInfo(input).absoluteFilePath();
        if (!unique.contains(full, Qt::CaseSensitive)) unique << full;
    }
    const fs::path project(folder.toStdString());
    std::set<QString> used;
    QStringList relative;
    int i = 0;
    for (const QString& source : unique) {
        ++i;
        steps::StopIfAsked(stop);
        const fs::path s(source.toStdString());
        if (source.startsWith(root)) {
            if (fs::exists(s)) relative << source.mid(root.size());
            continue;
        }
        if (!fs::is_regular_file(s)) continue;
        fs::create_directories(project / "inputs");
        QString name = QString::fromStdString(s.filename().string());
        for (int c = 2; used.count(name); ++c)
            name = QString::fromStdString(s.stem().string() + "_" + std::to_string(c) + s.extension().string());
        used.insert(name);
        const fs::path target = project / "inputs" / name.toStdString();
        std::error_code ec;
        // Same name and length alone is not enough: a re-made stack of the same size would be
        // taken for the old one. The modification time must agree too (copies keep it).
        const bool same = fs::is_regular_file(target, ec) && fs::file_size(target, ec) == fs::file_size(s) &&
                          fs::last_write_time(target, ec) == fs::last_write_time(s);
        if (!same) {
            status(QStringLiteral("Copying the stacks into the project (%1 of %2): %3…")
                       .arg(i)
                       .arg(inputs.size())
                       .arg(QString::fromStdString(s.filename().string())));
            fs::path part = target;
            part += ".part";
            try {
                fs::copy_file(s, part, fs::copy_options::overwrite_existing);
                fs::last_write_time(part, fs::last_write_time(s));
                fs::rename(part, target);
            } catch (...) {
                fs::remove(part, ec);
                throw;
            }
        }
        relative << QStringLiteral("inputs/") + name;
    }
    return relative;
}

}  // namespace halvora::app
