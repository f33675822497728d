#include "Composer.h"

#include "composition/Composition.h"
#include "composition/FaceFit.h"
#include "composition/MemoryBudget.h"
#include "composition/MovingFrames.h"
#include "composition/Renderer.h"
#include "export/PictureExport.h"
#include "faces/FaceRequest.h"
#include "scene/SceneComposition.h"
#include "scene/SceneJson.h"
#include "platform/Cancellation.h"
#include "platform/ColourEmoji.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <mutex>

namespace {

// What the kept pictures may hold, decoded and laid out: a long-running
// batch or service keeps no more than its shares of the memory budget
// whatever its scenes ask.
qint64 keptDecodedBytes() { return memory::shareOf(memory::Share::DecodedPictures); }
qint64 keptLaidOutBytes() { return memory::shareOf(memory::Share::LaidOutPictures); }
qint64 keptMovingBytes() { return memory::shareOf(memory::Share::MovingFrames); }
// A canvas kept for the next scene is one of a usual size: a huge one would
// be held for as long as the process runs. It counts as laid-out pictures
// do, so a small budget keeps a small canvas only.
qint64 keptCanvasBytes() { return std::min<qint64>(16 * 1024 * 1024, keptLaidOutBytes() / 4); }

// What decoding a picture will take, from its header, before a pixel is
// allocated: its pixels, or every frame's for a moving one.
qint64 decodingBytes(const QByteArray& bytes, bool allFrames) {
    if (gif::isGif(bytes)) {
        const gif::Facts f = gif::inspect(bytes);
        // One the decoder refuses costs nothing: it says why itself.
        if (!f.refusal.isEmpty()) return 0;
        return 4 * qint64(f.width) * f.height * (allFrames ? std::max(1, f.frames) : 1);
    }
    const QSize size = readPictureHeader(bytes).size;
    return size.isValid() ? 4 * qint64(size.width()) * size.height() : 0;
}

// How long a scene waits for memory that other scenes hold now, unless its
// request is given up first (its deadline): one of them finishing a heavy
// picture gives back tens of megabytes within a second or two.
constexpr std::chrono::milliseconds kMemoryWait{5000};
// When the scene being made on this thread stops waiting for memory: its
// reservations share one wait, however many it makes or tries again.
thread_local std::optional<std::chrono::steady_clock::time_point> memoryWaitEnd;

std::chrono::milliseconds memoryWaitLeft() {
    if (!memoryWaitEnd) return kMemoryWait;
    const auto left = *memoryWaitEnd - std::chrono::steady_clock::now();
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

// Reserves `bytes` for the scene being made, waiting for what other scenes
// hold; an error when it does not fit (`where` names the part of the
// scene, `tooLarge` says what could never fit, with the limit in MB as %1).
std::optional<ComposeError> reserveFor(qint64 bytes, const QString& where, const QString& tooLarge) {
    switch (memory::reserve(bytes, memoryWaitLeft(), &cancellation::requested)) {
    case memory::Verdict::Fits: return std::nullopt;
    case memory::Verdict::Busy:
        return ComposeError{ComposeErrorKind::Busy,
                            QStringLiteral("%1: the server is busy with other pictures; try again in a moment").arg(where)};
    case memory::Verdict::NeverFits: break;
    }
    return ComposeError{ComposeErrorKind::TooLarge,
                        where + QStringLiteral(": ") + tooLarge.arg(memory::shareOf(memory::Share::Scenes) >> 20)};
}

// Reserves what decoding `bytes` takes for the scene being made.
std::optional<ComposeError> reserveDecoding(const QByteArray& bytes, bool allFrames, const QString& where) {
    return reserveFor(decodingBytes(bytes, allFrames), where,
                      QStringLiteral("the scene's pictures together would take more than %1 MB to decode"));
}

// What the captions' layers take at the output's size, measured with wide
// outlines at 2048 (2.5 bytes a pixel of their boxes): a layer of 4 bytes a
// pixel over each box, as far as it lies on the canvas.
qint64 captionBytes(const Scene& scene) {
    const int side = Composition::kCanvasSide;
    const double scale = double(scene.size.width()) * scene.size.height() / (double(side) * side);
    qint64 bytes = 0;
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (!*c || (*c)->text.isEmpty()) continue;
        const QRect box = (*c)->box.intersected(QRect(0, 0, side, side));
        bytes += std::llround(4.0 * box.width() * box.height() * scale);
    }
    return bytes;
}

// Reserves what painting the scene takes before it is painted.
std::optional<ComposeError> reservePainting(qint64 bytes) {
    return reserveFor(bytes, QStringLiteral("scene"),
                      QStringLiteral("painting and encoding it at its size would take more than %1 MB with its pictures"));
}

// Work given up between its steps (its request was answered meanwhile):
// what it made so far is neither used nor kept.
ComposeError givenUp() { return {ComposeErrorKind::CannotMake, QStringLiteral("the picture was given up")}; }
constexpr size_t kKeptSlotSets = 4096;

// Captions draw emoji as the window does. Listing every font family for it
// costs start-up time, so only a caption beyond the basic plane (where emoji
// lie) pays for it, once a process.
void useColourEmojiFor(const Scene& scene) {
    static std::once_flag once;
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (!*c) continue;
        for (QChar ch : (*c)->text) {
            if (!ch.isHighSurrogate()) continue;
            std::call_once(once, [] { preferColourEmoji(); });
            return;
        }
    }
}

// A picture as laid out once, its zoomed, turned and mirrored pixels kept:
// a bot puts the same faces at the same zoom and angle again and again.
// The place is no part of the key, since a move keeps those pixels; the
// kept picture is moved by the difference to where it was laid.
struct PlacementKey {
    qint64 picture;       // QImage::cacheKey of the decoded picture
    Placement placement;  // its top-left corner at (0, 0)
    auto operator<=>(const PlacementKey&) const = default;
};
struct KeptPicture {
    PlacedPicture picture;
    QPoint laidAt;
};

// Where and how a scene lays one of its pictures (picture-area coordinates).
struct Layout {
    PlacementKey key;
    QPoint topLeft;
    bool operator==(const Layout&) const = default;
};

// A picture whose layout was not kept: its id and layout.
struct LaidNow {
    int id;
    Layout layout;
};

// The canvas with the pictures alone of the scene painted last.
struct PaintedPictures {
    QSize size;
    std::vector<Layout> layout;
    QImage canvas;
};

// The scene's pictures where they go, once its size is checked and each
// picture would be drawn at most kMaxDrawnPixels large.
SceneResult<std::vector<Layout>> checkedLayout(const Scene& scene, const SceneResult<ScenePictures>& loaded) {
    if (!loaded) return loaded.error();
    if (scene.size.width() < 1 || scene.size.height() < 1 || scene.size.width() > kMaxOutputSide ||
        scene.size.height() > kMaxOutputSide)
        return ComposeError{ComposeErrorKind::BadScene,
                            QStringLiteral("scene: its size must be from 1 to %1 on each side").arg(kMaxOutputSide)};
    const std::vector<ScenePictureAt> pictures = picturesOf(scene);
    if (loaded->pictures.size() != pictures.size())
        return ComposeError{ComposeErrorKind::CannotMake, QStringLiteral("the pictures were not loaded")};
    std::vector<Layout> layout;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const QImage& img = loaded->pictures[i];
        Placement placement = placementOf(*pictures[i].picture);
        const qint64 w = std::max<qint64>(1, std::llround(img.width() * placement.zoomX / 1000.0));
        const qint64 h = std::max<qint64>(1, std::llround(img.height() * placement.zoomY / 1000.0));
        if (w * h > kMaxDrawnPixels)
            return ComposeError{
                ComposeErrorKind::BadScene,
                QStringLiteral("%1: its zoom makes it %2 x %3 pixels; a picture may be drawn at most %4 pixels large")
                    .arg(pictures[i].path)
                    .arg(w)
                    .arg(h)
                    .arg(kMaxDrawnPixels)};
        const QPoint topLeft = placement.topLeft;
        placement.topLeft = QPoint();
        layout.push_back({PlacementKey{img.cacheKey(), placement}, topLeft});
    }
    return layout;
}

// The scene with each face that has no place of its own fitted to the
// body's slots (the one it names, else the next free one): its place, zoom
// and angle those of the slot, its layer under the body's where the slot
// asks. `slotOf` says which slot each face took (-1 for none). A face that
// names a slot the body has not is refused.
SceneResult<Scene> fittedScene(const Scene& scene, const ScenePictures& loaded, std::vector<int>& slotOf) {
    std::vector<std::optional<int>> named;
    std::vector<bool> byHand;
    for (const ScenePicture& f : scene.faces) {
        named.push_back(f.slot);
        byHand.push_back(f.topLeft.has_value());
    }
    const int count = scene.body ? static_cast<int>(loaded.bodySlots.size()) : 0;
    const SlotChoice choice = chooseSlots(count, named, byHand);
    slotOf = choice.slotOf;
    if (choice.badFace >= 0)
        return ComposeError{ComposeErrorKind::BadScene,
                            !scene.body ? QStringLiteral("scene.faces[%1].slot: the scene has no body").arg(choice.badFace)
                                        : QStringLiteral("scene.faces[%1].slot: the body has %2 face slots (from 0)")
                                              .arg(choice.badFace)
                                              .arg(count)};
    if (count == 0 || loaded.pictures.size() != scene.faces.size() + 1) return scene;
    const Placement b = placementOf(*scene.body);
    const QImage& bodyPicture = loaded.pictures.front();
    BodyGeometry body = bodyGeometry(bodyPicture.size(), b.topLeft, b.zoomX, b.zoomY, b.flip);
    if (b.angle % 360 != 0) {
        // A turned body's rectangle as the composition turns it.
        const PlacedPicture turned = placedPicture(bodyPicture, b);
        body.rect = QRectF(turned.rect());
        body.angle = turned.angle();
    }
    Scene fitted = scene;
    for (size_t f = 0; f < fitted.faces.size(); ++f) {
        if (slotOf[f] < 0) continue;
        ScenePicture& p = fitted.faces[f];
        const QImage& face = loaded.pictures[f + 1];
        const SlotTrack& track = loaded.bodySlots[size_t(slotOf[f])];
        const FacePose pose = fitToSlot(face.size(), loaded.opaqueParts[f + 1], track.at(0), body);
        // The place before the turn, on the canvas: the zoomed size centred
        // where the pose puts the face.
        const int zw = std::max(1, static_cast<int>(std::lround(face.width() * pose.zoom / 1000.0)));
        const int zh = std::max(1, static_cast<int>(std::lround(face.height() * pose.zoom / 1000.0)));
        p.topLeft = QPoint(static_cast<int>(std::lround(pose.x - zw / 2.0)), static_cast<int>(std::lround(pose.y - zh / 2.0))) +
                    Composition::kPictureArea.topLeft();
        p.zoomX = p.zoomY = pose.zoom / 1000.0;
        p.angle = pose.angle;
        if (track.under) p.layer = std::min(p.layer, scene.body->layer - 1);
    }
    return fitted;
}

// What tells one face of a photo from another, for the cache of decoded
// pictures.
QString faceKey(const FaceRequest& r) {
    const QRect box = r.box.value_or(QRect());
    return QStringLiteral("|face %1 %2,%3,%4,%5 %6 %7 %8 %9 %10 %11 %12 %13 %14")
        .arg(r.index).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
        .arg(static_cast<int>(r.look.style)).arg(r.look.levels).arg(r.look.threshold.value_or(-1))
        .arg(r.look.brightness).arg(r.look.contrast).arg(r.look.gamma).arg(r.shape.feather).arg(r.shape.margin)
        .arg(r.shape.angle);
}

// The face a scene cuts out of a photo.
SceneResult<QImage> faceFrom(const QByteArray& photo, const ScenePictureAt& at) {
    const MadeFace made = makeFaceFromPhoto(photo, *at.picture->fromPhoto);
    if (made.face.isNull()) {
        const bool noPicture = made.problem == FaceProblem::Photo;
        const QString named = at.picture->source.kind == PictureRef::Kind::File
                                  ? QStringLiteral(" (\"%1\")").arg(at.picture->source.name)
                                  : QString();
        return ComposeError{noPicture ? ComposeErrorKind::NotAPicture : ComposeErrorKind::BadScene,
                            QStringLiteral("%1.photo%2: %3").arg(at.path, named, made.message())};
    }
    return made.face.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

// Each part behind its own lock, held only to look up or store: decoding
// and painting run outside them, so calls on other threads go on meanwhile.
struct Composer::Caches {
    std::mutex picturesMutex;
    std::map<QString, QImage> pictures;  // by version
    qint64 picturesBytes = 0;

    std::mutex placementsMutex;
    std::map<PlacementKey, KeptPicture> placements;
    qint64 placementsBytes = 0;

    std::mutex paintedMutex;
    PaintedPictures lastPainted;

    // The face slots of bodies by version, and the opaque part of each
    // face fitted to a slot by its pixels' key.
    std::mutex slotsMutex;
    std::map<QString, std::vector<SlotTrack>> bodySlots;
    std::map<qint64, QRectF> opaqueParts;

    // The frames of moving pictures by version; null for a still one.
    std::mutex movingMutex;
    std::map<QString, std::shared_ptr<const MovingFrames>> moving;
    qint64 movingBytes = 0;

    QImage decoded(const QString& version) {
        const std::lock_guard lock(picturesMutex);
        const auto it = pictures.find(version);
        return it == pictures.end() ? QImage() : it->second;
    }

    void keepDecoded(const QString& version, const QImage& picture) {
        const std::lock_guard lock(picturesMutex);
        // One larger than the whole share would only push the others out.
        if (picture.sizeInBytes() > keptDecodedBytes()) return;
        if (picturesBytes + picture.sizeInBytes() > keptDecodedBytes()) {
            pictures.clear();
            picturesBytes = 0;
        }
        if (!pictures.insert_or_assign(version, picture).second) return;
        picturesBytes += picture.sizeInBytes();
    }

    // Adds the pictures to `composition`, those laid out before as they
    // were made; the others are returned.
    std::vector<LaidNow> addPictures(const std::vector<Layout>& layout, const ScenePictures& loaded,
                                     Composition& composition) {
        std::vector<LaidNow> laidNow;
        for (size_t i = 0; i < layout.size(); ++i) {
            const Layout& l = layout[i];
            std::optional<KeptPicture> kept;
            {
                const std::lock_guard lock(placementsMutex);
                if (const auto it = placements.find(l.key); it != placements.end()) kept = it->second;
                countLookup(kept.has_value());
            }
            if (kept) {
                const QPoint by = l.topLeft - kept->laidAt;
                kept->picture.moveTo(kept->picture.left() + by.x(), kept->picture.top() + by.y());
                composition.addPicture(std::move(kept->picture));
            } else {
                Placement placement = l.key.placement;
                placement.topLeft = l.topLeft;
                laidNow.push_back({composition.addPicture(placedPicture(loaded.pictures[i], placement)), l});
            }
        }
        return laidNow;
    }

    // Lookups of laid-out pictures and how many found one, over the last
    // few hundred: scenes that seldom repeat a layout keep no more than a
    // small part of the share, enough to notice when they start to.
    int lookups = 0, hits = 0;
    void countLookup(bool hit) {
        ++lookups;
        hits += hit ? 1 : 0;
        if (lookups == 512) lookups /= 2, hits /= 2;
    }
    static qint64 triedBytes() { return keptLaidOutBytes() / 16; }
    bool worthKeeping() const { return hits * 8 >= lookups; }

    void keepLaidOut(const Composition& composition, const std::vector<LaidNow>& laidNow) {
        const std::lock_guard lock(placementsMutex);
        for (const LaidNow& laid : laidNow) {
            const PlacedPicture& placed = *composition.picture(laid.id);
            // What it keeps: its source, whole, and its rendering, whole up
            // to a size, beyond that the part painted.
            const qint64 bytes = placed.source().sizeInBytes() +
                                 4 * std::min<qint64>(qint64(placed.width()) * placed.height(), 2048 * 2048);
            if (bytes > keptLaidOutBytes() / 4) continue;
            const qint64 room = worthKeeping() ? keptLaidOutBytes() : triedBytes();
            if (bytes > room) continue;
            // Full, or holding more than a seldom-hit cache may: what it
            // held is let go.
            if (placementsBytes + bytes > room) {
                placements.clear();
                placementsBytes = 0;
            }
            const auto [at, added] = placements.insert_or_assign(laid.layout.key, KeptPicture{placed, laid.layout.topLeft});
            if (added) placementsBytes += bytes;
        }
    }
};

Composer::Composer() : Composer(kMaxSavedMovingBytes) {}

bool Composer::moves(const Scene& scene, const SceneResult<ScenePictures>& pictures) {
    if (!pictures || !encoderFor(outputFormatOf(scene)).moving) return false;
    return std::any_of(pictures->moving.begin(), pictures->moving.end(), [](const auto& m) { return m != nullptr; });
}

Composer::Composer(qint64 maxGifBytes) : caches_(std::make_unique<Caches>()), maxGifBytes_(maxGifBytes) {
    // Painting for a request stops between its steps once the request is
    // given up.
    setPaintingGivenUp(&cancellation::requested);
}

Composer::~Composer() = default;


SceneResult<ScenePictures> Composer::loadPictures(const Scene& scene, const PictureSource& source) const {
    // Joins the scene of compose() when called from it.
    const memory::SceneScope sceneMemory;
    ScenePictures loaded;
    std::vector<QString> versions;
    const bool gif = encoderFor(outputFormatOf(scene)).moving != nullptr;
    for (const ScenePictureAt& at : picturesOf(scene)) {
        if (cancellation::requested()) return givenUp();
        const ScenePicture& p = *at.picture;
        QString version = source.versionOf(p.source);
        if (!version.isEmpty() && p.fromPhoto) version += faceKey(*p.fromPhoto);
        QImage picture = version.isEmpty() ? QImage() : caches_->decoded(version);
        if (picture.isNull()) {
            const PictureBytes got = source.read(p.source);
            if (got.bytes.isEmpty())
                return ComposeError{ComposeErrorKind::MissingPicture, at.path + ": " + got.error};
            if (version.isEmpty())
                version = QString::fromLatin1(QCryptographicHash::hash(got.bytes, QCryptographicHash::Sha256).toHex());
            if (p.fromPhoto) version += faceKey(*p.fromPhoto);
            picture = caches_->decoded(version);
            // A GIF cut short is refused as a PNG or JPEG cut short is.
            if (gif::isGif(got.bytes) && gif::inspect(got.bytes).truncated)
                return ComposeError{ComposeErrorKind::NotAPicture,
                                    QStringLiteral("%1: %2 is a GIF cut short").arg(at.path, nameOf(p.source))};
            if (picture.isNull()) {
                if (std::optional<ComposeError> refused = reserveDecoding(got.bytes, false, at.path)) return *refused;
                if (p.fromPhoto) {
                    SceneResult<QImage> face = faceFrom(got.bytes, at);
                    if (!face) return face.error();
                    picture = std::move(face).value();
                } else {
                    DecodedPicture decoded = decodePictureChecked(got.bytes);
                    if (!decoded.ok())
                        return ComposeError{ComposeErrorKind::NotAPicture,
                                            QStringLiteral("%1: %2: %3")
                                                .arg(at.path, nameOf(p.source), pictureProblemText(decoded.problem))};
                    picture = std::move(decoded.image);
                }
                caches_->keepDecoded(version, picture);
            }
        }
        loaded.pictures.push_back(std::move(picture));
        versions.push_back(version);
        if (!gif) continue;
        // A face cut out of a photo is a still, whatever the photo was.
        if (p.fromPhoto) {
            loaded.moving.push_back(nullptr);
            continue;
        }
        SceneResult<std::shared_ptr<const MovingFrames>> frames = movingFramesOf(source, at, version);
        if (!frames) return frames.error();
        loaded.moving.push_back(std::move(frames).value());
    }
    learnSlots(scene, source, versions, loaded);
    return loaded;
}

void Composer::learnSlots(const Scene& scene, const PictureSource& source, const std::vector<QString>& versions,
                          ScenePictures& loaded) const {
    const bool fitting = scene.body && std::any_of(scene.faces.begin(), scene.faces.end(), [](const ScenePicture& f) {
        return !f.topLeft || f.slot;
    });
    if (!fitting || loaded.pictures.size() != scene.faces.size() + 1) return;
    loaded.opaqueParts.resize(loaded.pictures.size());
    for (size_t i = 1; i < loaded.pictures.size(); ++i) {
        if (scene.faces[i - 1].topLeft) continue;
        const QImage& face = loaded.pictures[i];
        {
            const std::lock_guard lock(caches_->slotsMutex);
            if (const auto it = caches_->opaqueParts.find(face.cacheKey()); it != caches_->opaqueParts.end()) {
                loaded.opaqueParts[i] = it->second;
                continue;
            }
        }
        loaded.opaqueParts[i] = opaquePartOf(face);
        const std::lock_guard lock(caches_->slotsMutex);
        if (caches_->opaqueParts.size() >= kKeptSlotSets) caches_->opaqueParts.clear();
        caches_->opaqueParts.emplace(face.cacheKey(), loaded.opaqueParts[i]);
    }
    // A moving body's slots are tracks only for a GIF; other outputs show
    // its first frame.
    const std::shared_ptr<const MovingFrames> moving = loaded.moving.empty() ? nullptr : loaded.moving.front();
    const QString key = versions.front().isEmpty() ? QString() : versions.front() + (moving ? "|frames" : "|still");
    if (!key.isEmpty()) {
        const std::lock_guard lock(caches_->slotsMutex);
        if (const auto it = caches_->bodySlots.find(key); it != caches_->bodySlots.end()) {
            loaded.bodySlots = it->second;
            return;
        }
    }
    std::vector<QImage> frames;
    if (moving) {
        for (int k = 0; k < moving->count(); ++k) frames.push_back(moving->frame(k));
    } else {
        frames.push_back(loaded.pictures.front());
    }
    loaded.bodySlots = source.slotsOf(scene.body->source, frames);
    // A still slot of a moving body holds still through its frames.
    for (SlotTrack& t : loaded.bodySlots)
        if (t.frames.size() == 1 && frames.size() > 1) t.frames.assign(frames.size(), t.frames.front());
    if (key.isEmpty()) return;
    const std::lock_guard lock(caches_->slotsMutex);
    if (caches_->bodySlots.size() >= kKeptSlotSets) caches_->bodySlots.clear();
    caches_->bodySlots.insert_or_assign(key, loaded.bodySlots);
}

SceneResult<std::shared_ptr<const MovingFrames>> Composer::movingFramesOf(const PictureSource& source,
                                                                          const ScenePictureAt& at,
                                                                          const QString& version) const {
    {
        const std::lock_guard lock(caches_->movingMutex);
        if (const auto it = caches_->moving.find(version); !version.isEmpty() && it != caches_->moving.end())
            return it->second;
    }
    const PictureBytes got = source.read(at.picture->source);
    std::shared_ptr<const MovingFrames> frames;
    if (gif::isGif(got.bytes) && gif::inspect(got.bytes).frames > 1) {
        if (std::optional<ComposeError> refused = reserveDecoding(got.bytes, true, at.path)) return *refused;
        gif::Decoded d = gif::decode(got.bytes);
        if (!d.error.isEmpty())
            return ComposeError{ComposeErrorKind::NotAPicture,
                                QStringLiteral("%1: %2: %3").arg(at.path, nameOf(at.picture->source), pictureProblemText(d.problem))};
        if (d.moves())
            frames = std::make_shared<const MovingFrames>(std::move(d.frames), std::move(d.delaysMs), d.plays);
    }
    if (version.isEmpty()) return frames;
    const qint64 bytes = frames ? frames->bytes() : 0;
    const std::lock_guard lock(caches_->movingMutex);
    if (bytes > keptMovingBytes()) return frames;
    if (caches_->movingBytes + bytes > keptMovingBytes()) {
        caches_->moving.clear();
        caches_->movingBytes = 0;
    }
    if (caches_->moving.insert_or_assign(version, frames).second) caches_->movingBytes += bytes;
    return frames;
}

SceneResult<QByteArray> Composer::encodeMoving(const Scene& given, const SceneResult<ScenePictures>& loaded,
                                               QString* note) const {
    if (!loaded) return loaded.error();
    std::vector<int> slotOf;
    const SceneResult<Scene> fitted = fittedScene(given, *loaded, slotOf);
    if (!fitted) return fitted.error();
    const Scene& scene = *fitted;
    const SceneResult<std::vector<Layout>> laid = checkedLayout(scene, loaded);
    if (!laid) return laid.error();
    useColourEmojiFor(scene);
    std::vector<LoadedPicture> pictures;
    for (size_t i = 0; i < loaded->pictures.size(); ++i)
        pictures.push_back({loaded->pictures[i], i < loaded->moving.size() ? loaded->moving[i] : nullptr});
    Composition composition;
    const std::vector<int> ids = putScene(composition, scene, pictures);
    // Faces in the slots of a moving body follow its head frame by frame.
    for (size_t f = 0; f < slotOf.size() && f + 1 < ids.size(); ++f) {
        if (slotOf[f] < 0) continue;
        const SlotTrack& track = loaded->bodySlots[size_t(slotOf[f])];
        if (track.moves()) fitPictureToTrack(composition, ids[f + 1], ids[0], slotOf[f], track, loaded->opaqueParts[f + 1]);
    }
    ExportRequest request;
    request.format = outputFormatOf(scene);
    request.size = scene.size;
    request.options.quality = scene.quality;
    request.maxMovingBytes = maxGifBytes_;
    if (std::optional<ComposeError> refused = reservePainting(exportWorkingBytes(composition, request) + captionBytes(scene)))
        return *refused;
    const ExportedPicture made = exportComposition(composition, request);
    const QString kind = encoderFor(request.format).name.toUpper();
    // Said in plain ASCII: it goes into a header and a bot's log.
    if (note && made.cut)
        *note = QStringLiteral("the %1 was cut to fit %2 MB: %3 frames at %4 x %5")
                    .arg(kind)
                    .arg(maxGifBytes_ >> 20)
                    .arg(made.frames)
                    .arg(made.size.width())
                    .arg(made.size.height());
    if (made.bytes.isEmpty())
        return cancellation::requested()
                   ? givenUp()
                   : ComposeError{ComposeErrorKind::CannotMake, QStringLiteral("the %1 could not be encoded").arg(kind)};
    return made.bytes;
}

SceneResult<QImage> Composer::paintPictures(const Scene& given, const SceneResult<ScenePictures>& loaded,
                                            bool keepCanvas) const {
    if (!loaded) return loaded.error();
    std::vector<int> slotOf;
    const SceneResult<Scene> fitted = fittedScene(given, *loaded, slotOf);
    if (!fitted) return fitted.error();
    const Scene& scene = *fitted;
    SceneResult<std::vector<Layout>> laid = checkedLayout(scene, loaded);
    if (!laid) return laid.error();
    const std::vector<Layout>& layout = *laid;
    {
        const std::lock_guard lock(caches_->paintedMutex);
        const PaintedPictures& last = caches_->lastPainted;
        if (scene.size == last.size && layout == last.layout) return last.canvas;
    }
    Composition composition;
    std::vector<LaidNow> laidNow = caches_->addPictures(layout, *loaded, composition);
    // What lies wholly outside the picture area shows nothing: it is not
    // painted (nor kept).
    const QRect area(QPoint(0, 0), Composition::kPictureArea.size());
    std::vector<int> unseen;
    for (const auto& [id, placed] : composition.pictures())
        if (!placed->rect().intersects(area)) unseen.push_back(id);
    for (int id : unseen) composition.removePicture(id);
    std::erase_if(laidNow, [&](const LaidNow& l) { return !composition.picture(l.id); });
    const QImage canvas = renderComposition(composition, scene.size);
    if (cancellation::requested()) return givenUp();
    if (canvas.isNull())
        return ComposeError{ComposeErrorKind::CannotMake, QStringLiteral("no memory for a %1 x %2 picture")
                                                              .arg(scene.size.width())
                                                              .arg(scene.size.height())};
    // Painting made the pictures' pixels; they are kept for the next scene.
    caches_->keepLaidOut(composition, laidNow);
    if (keepCanvas && canvas.sizeInBytes() <= keptCanvasBytes()) {
        const std::lock_guard lock(caches_->paintedMutex);
        caches_->lastPainted = PaintedPictures{scene.size, std::move(laid).value(), canvas};
    }
    return canvas;
}

void Composer::prepareCaptions(const Scene& scene) {
    useColourEmojiFor(scene);
    // Measured on a picture, as the renderer paints on one.
    QImage probe(1, 1, QImage::Format_RGB32);
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (!*c || (*c)->text.isEmpty()) continue;
        const Caption caption = captionOf(**c);
        QFontMetrics(captionPaintFont(caption, &probe), &probe)
            .boundingRect(caption.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption.text);
    }
}

void Composer::paintCaptions(QImage& canvas, const Scene& scene) {
    useColourEmojiFor(scene);
    // The canvas stretched to the picture's size, as renderComposition
    // paints it, and the captions last, over everything.
    QPainter painter(&canvas);
    const int side = Composition::kCanvasSide;
    if (canvas.size() != QSize(side, side)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(double(canvas.width()) / side, double(canvas.height()) / side);
    }
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (*c && (*c)->box.intersects(QRect(0, 0, side, side))) paintCaption(painter, captionOf(**c));
    }
}

SceneResult<QByteArray> Composer::encode(const QImage& picture, const Scene& scene) {
    EncodeOptions options;
    options.quality = scene.quality;
    const QByteArray bytes = encoderFor(outputFormatOf(scene)).still(picture, options);
    if (bytes.isEmpty()) return ComposeError{ComposeErrorKind::CannotMake, QStringLiteral("the picture could not be encoded")};
    return bytes;
}

ComposedScene Composer::compose(const QByteArray& sceneJson, const PictureSource& pictures) const {
    const SceneResult<Scene> scene = readScene(sceneJson);
    if (!scene) return scene.error();
    return compose(*scene, pictures);
}

ComposedScene Composer::compose(const Scene& scene, const PictureSource& pictures) const {
    // Refused for memory that other scenes hold (it gave its own up so that
    // scenes waiting on each other go on), the scene is made again from the
    // start within the same wait; its pictures are likely kept decoded.
    const auto end = std::chrono::steady_clock::now() + kMemoryWait;
    memoryWaitEnd = end;
    for (;;) {
        ComposedScene made = composeOnce(scene, pictures);
        if (made.ok() || made.error().kind != ComposeErrorKind::Busy || cancellation::requested() ||
            std::chrono::steady_clock::now() >= end) {
            memoryWaitEnd.reset();
            return made;
        }
    }
}

ComposedScene Composer::composeOnce(const Scene& scene, const PictureSource& pictures) const {
    // What its pictures take is reserved until the picture is made.
    const memory::SceneScope sceneMemory;
    QString refused;
    const std::optional<OutputFormat> chosen = outputFormatFor(scene.format, scene.output, refused);
    if (!chosen) return ComposeError{ComposeErrorKind::BadScene, QStringLiteral("scene.output: ") + refused};
    const OutputFormat format = *chosen;
    const SceneResult<ScenePictures> loaded = loadPictures(scene, pictures);
    if (moves(scene, loaded)) {
        QString note;
        SceneResult<QByteArray> bytes = encodeMoving(scene, loaded, &note);
        if (!bytes) return bytes.error();
        return ComposedPicture{std::move(bytes).value(), format, note};
    }
    if (!loaded) return loaded.error();
    // The canvas, a copy of it when it is kept for the next scene (the
    // captions then paint on their own), the captions' layers and the
    // encoder's working memory.
    const qint64 canvasBytes = 4 * qint64(scene.size.width()) * scene.size.height();
    const qint64 painting = canvasBytes * (canvasBytes <= keptCanvasBytes() ? 2 : 1) + captionBytes(scene) +
                            stillEncodingBytes(outputFormatOf(scene), scene.size);
    if (std::optional<ComposeError> refused = reservePainting(painting)) return *refused;
    SceneResult<QImage> canvas = paintPictures(scene, loaded, true);
    if (!canvas) return canvas.error();
    paintCaptions(*canvas, scene);
    if (cancellation::requested()) return givenUp();
    SceneResult<QByteArray> bytes = encode(*canvas, scene);
    if (!bytes) return bytes.error();
    return ComposedPicture{std::move(bytes).value(), format, {}};
}
