// Faces placed where the body's heads are: the slots of the body on the
// canvas, a face click fitted to the next free one, and the faces refitted
// when another body is clicked.
#include "assets/AssetState.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasState.h"
#include "canvas/CartoonBox.h"
#include "composition/BodyTemplate.h"
#include "composition/FaceFit.h"
#include "composition/MovingFrames.h"
#include "platform/AssetFolder.h"
#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What picture an object shows, to tell whether it still shows a body.
qint64 pictureKey(const PlacedPicture& p) {
    return p.moving() ? qint64(reinterpret_cast<quintptr>(p.moving().get())) : p.source().cacheKey();
}

}  // namespace

const CanvasController::ShownBody* CanvasController::bodyWithSlots() const {
    const PlacedPicture* p = box_->composition().picture(body_.id);
    if (!p || body_.faceSlots.empty() || pictureKey(*p) != body_.picture) return nullptr;
    return &body_;
}

namespace {

// The template files of the asset folders, by their paths below `cache`,
// opened as the folders' pictures are: a link on the way is no template.
TemplateReader templatesBelow(const std::filesystem::path& cache) {
    return [folder = std::make_shared<const AssetFolder>(cache)](const QString& path) {
        TemplateFile file;
        const int fd = folder->open(path.toStdString(), false);
        if (fd < 0) return file;
        file.exists = true;
        struct stat st {};
        file.error = templateSizeError(::fstat(fd, &st) == 0 ? st.st_size : 0);
        if (!file.error.isEmpty()) {
            ::close(fd);
            return file;
        }
        file.bytes = readRegularFile(fd, kMaxTemplateBytes);
        if (file.bytes.isEmpty()) file.error = QStringLiteral("is empty or cannot be read");
        return file;
    };
}

}  // namespace

void CanvasController::takeAsBody(int id, const std::string& file) {
    Composition& composition = box_->composition();
    const PlacedPicture* p = composition.picture(id);
    if (!p) return;
    // The faces in the old body's slots, by slot.
    std::map<int, int> held;
    for (const auto& [faceId, face] : composition.pictures())
        if (face->ride() && face->ride()->bodyId == body_.id && faceId != id) held[face->ride()->slot] = faceId;

    auto found = slotsByFile_.find(file);
    if (found == slotsByFile_.end() || file.empty()) {
        std::vector<QImage> frames;
        if (p->moving()) {
            for (int k = 0; k < p->moving()->count(); ++k) frames.push_back(p->moving()->frame(k));
        } else {
            frames.push_back(p->source());
        }
        const QString path = QString::fromStdString(file);
        const QFileInfo info(path);
        // A body of the asset folders reads its template as their lists and
        // the composer do: below the folder, never through a link.
        const std::filesystem::path below = std::filesystem::path(file).lexically_relative(assets_.cacheDir());
        const bool asset = !file.empty() && !below.empty() && *below.begin() == "body";
        const BodyFacts facts =
            asset ? bodyFacts(QString::fromStdString(below.string()), frames, info.completeBaseName(),
                              {info.dir().dirName()}, templatesBelow(assets_.cacheDir()))
                  : bodyFacts(path, frames, info.completeBaseName(), {info.dir().dirName()});
        found = slotsByFile_.insert_or_assign(file, facts.faceSlots).first;
    }
    body_ = ShownBody{id, found->second, pictureKey(*p)};
    int slot = 0;
    for (const auto& [was, faceId] : held) {
        (void)was;
        if (slot >= static_cast<int>(body_.faceSlots.size())) break;
        fitToSlot(faceId, slot++);
    }
}

int CanvasController::freeSlot() const {
    const ShownBody* body = bodyWithSlots();
    if (!body) return -1;
    std::vector<bool> held(body->faceSlots.size(), false);
    for (const auto& [id, face] : box_->composition().pictures()) {
        const SlotRide* ride = face->ride().get();
        if (ride && ride->bodyId == body->id && ride->slot < static_cast<int>(held.size())) held[size_t(ride->slot)] = true;
    }
    for (size_t k = 0; k < held.size(); ++k)
        if (!held[k]) return static_cast<int>(k);
    return -1;
}

void CanvasController::fitToSlot(int id, int slot) {
    Composition& composition = box_->composition();
    const PlacedPicture* face = composition.picture(id);
    if (!face) return;
    const SlotTrack& track = body_.faceSlots[size_t(slot)];
    fitPictureToTrack(composition, id, body_.id, slot, track, opaquePartOf(face->source()));
    // A template may ask for the face under the body's head outline.
    if (track.under) {
        box_->setLayer(id, box_->layer(body_.id));
        box_->setLayer(body_.id, box_->layer(body_.id));
    }
}

bool CanvasController::placeInSlot(const QByteArray& picture) {
    // The first click of a run places the notice, whatever the canvas holds.
    if (s_.AssetClickCount == 0 || picture.isEmpty() || !bodyWithSlots()) return false;
    if (const int slot = freeSlot(); slot >= 0) {
        s_.AssetClickCount += 1;
        s_.CurrentFacePicture = picture;
        const int id = createPictureObject();
        box_->setPicture(id, picture);
        if (!box_->hasPicture(id)) {
            box_->destroyObject(id);
            RefreshLayerList();
            return true;
        }
        fitToSlot(id, slot);
        RefreshLayerList();
        return true;
    }
    // Every slot is held: the face picked last gives its slot to this one.
    const PlacedPicture* target = box_->composition().picture(s_.TargetObjectId);
    if (!target || !target->ride() || target->ride()->bodyId != body_.id) return false;
    const int slot = target->ride()->slot;
    s_.AssetClickCount += 1;
    s_.CurrentFacePicture = picture;
    box_->setPicture(s_.TargetObjectId, picture);
    fitToSlot(s_.TargetObjectId, slot);
    RefreshLayerList();
    return true;
}
