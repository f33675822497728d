#include "OutputPath.h"

#include "export/SafeWrite.h"

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& folder, const fs::path& p) {
    auto f = folder.begin(), q = p.begin();
    for (; f != folder.end(); ++f, ++q) {
        if (f->empty()) continue;  // a trailing separator
        if (q == p.end() || *f != *q) return false;
    }
    return true;
}

}  // namespace

fs::path resolveOutputPath(const fs::path& outDir, const QString& requested, QString& error) {
    if (requested.trimmed().isEmpty()) {
        error = QStringLiteral("no output file given");
        return {};
    }
    const fs::path asked = fs::path(requested.toStdString());
    if (asked.is_absolute()) {
        error = QStringLiteral("output \"%1\" is absolute; give a name inside the output folder (--out-dir)").arg(requested);
        return {};
    }
    for (const fs::path& part : asked) {
        if (part == "..") {
            error = QStringLiteral("output \"%1\" leaves the output folder").arg(requested);
            return {};
        }
    }
    if (!asked.has_filename() || asked.filename() == ".") {
        error = QStringLiteral("output \"%1\" names no file").arg(requested);
        return {};
    }
    std::error_code ec;
    const fs::path root = fs::canonical(outDir, ec);
    if (ec) {
        error = QStringLiteral("output folder \"%1\" cannot be used: %2")
                    .arg(QString::fromStdString(outDir.string()), QString::fromStdString(ec.message()));
        return {};
    }
    const fs::path target = root / asked;
    const fs::path folder = fs::canonical(target.parent_path(), ec);
    if (ec) {
        error = QStringLiteral("folder of output \"%1\" cannot be used: %2")
                    .arg(requested, QString::fromStdString(ec.message()));
        return {};
    }
    if (!inside(root, folder)) {
        error = QStringLiteral("output \"%1\" leaves the output folder through a symbolic link").arg(requested);
        return {};
    }
    const fs::path file = folder / target.filename();
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        error = QStringLiteral("output \"%1\" is a symbolic link; it is not followed").arg(requested);
        return {};
    }
    if (fs::is_directory(file, ec)) {
        error = QStringLiteral("output \"%1\" is a folder").arg(requested);
        return {};
    }
    return file;
}

bool writeOutput(const fs::path& target, const QString& name, const QByteArray& bytes, QString& error) {
    std::string why;
    if (safewrite::replaceFile(target, bytes, &why, safewrite::Durability::Unflushed)) return true;
    error = QStringLiteral("cannot write \"%1\": %2")
                .arg(name, QString::fromStdString(why));
    return false;
}
