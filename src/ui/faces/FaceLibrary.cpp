/*
 * Stores a face as a numbered PNG in its category's folder. Name, picture and encoding are checked
 * before the disk is touched, so a save refused by these checks leaves no new folder behind.
 */
#include "faces/FaceLibrary.h"

#include "assets/Galleries.h"
#include "export/SafeWrite.h"
#include "faces/FaceRequest.h"


std::filesystem::path FaceCategoryFolder(const ProgramFolder& folder, const QString& category) {
    return std::filesystem::path((folder.cacheDir() / "face").string() + "/" + category.toStdString());
}

SavedFace saveFaceToCategory(const ProgramFolder& folder, const QString& category, const QImage& face) {
    SavedFace out;
    if (!IsSafeGalleryName(category)) {
        out.error = QStringLiteral("分类名不能为空，不能含有 / 、\\ 或控制字符，也不能是 . 或 ..");
        return out;
    }
    if (face.isNull()) {
        out.error = QStringLiteral("还没有脸可以保存");
        return out;
    }
    const QByteArray png = pngBytes(face);
    if (png.isEmpty()) {
        out.error = QStringLiteral("脸无法编码为 PNG");
        return out;
    }
    std::error_code ec;
    const auto root = folder.cacheDir() / "face";
    const auto target = FaceCategoryFolder(folder, category);
    if (!std::filesystem::exists(target, ec)) {
        // The root is made separately so that create_directory's result tells whether this very
        // call made the category; it is false when the folder already existed.
        std::filesystem::create_directories(root, ec);
        out.newCategory = std::filesystem::create_directory(target, ec);
    }
    if (!std::filesystem::is_directory(target, ec)) {
        out.newCategory = false;
        out.error = QStringLiteral("分类“%1”不是文件夹，无法放入脸").arg(category);
        return out;
    }
    int number = 1;
    std::string why;
    if (!safewrite::createNumberedPicture(target, number, "png", png, &out.file, &why)) {
        // An empty path is how the caller recognises failure, so whatever the attempt left in it
        // is cleared.
        out.file.clear();
        out.error = QStringLiteral("无法保存：%1").arg(QString::fromStdString(why));
    }
    return out;
}
