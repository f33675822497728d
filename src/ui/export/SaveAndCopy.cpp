#include "export/SaveAndCopy.h"

#include "assets/AssetControls.h"
#include "assets/AssetState.h"
#include "assets/Galleries.h"
#include "captions/CaptionBar.h"
#include "composition/Composition.h"
#include "export/PictureExport.h"
#include "export/SavePicture.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// The composition as plain values, taken on the window's thread: the
// pictures share their pixels and frames with the canvas (read only), their
// drawn copies are left behind, so a worker draws from its own.
struct Snapshot {
    std::vector<std::pair<int, PlacedPicture>> pictures;
    std::array<Caption, Composition::kCaptionCount> captions;

    explicit Snapshot(const Composition& c) {
        for (const auto& [id, p] : c.pictures()) {
            pictures.emplace_back(id, *p);
            pictures.back().second.forgetRendering();
        }
        for (int i = 0; i < Composition::kCaptionCount; ++i) captions[static_cast<size_t>(i)] = c.caption(i);
    }
    void putInto(Composition& c) const {
        for (const auto& [id, p] : pictures) c.putPicture(id, p);
        for (int i = 0; i < Composition::kCaptionCount; ++i) c.setCaption(i, captions[static_cast<size_t>(i)]);
    }
};

}  // namespace

// One moving save on its way: made on the window's thread, read by the
// worker only for its snapshot and request, and let go on the window's
// thread (the worker hands its reference over with the answer). Everything
// the window's thread runs for it first checks that the save and button
// are still there.
struct SaveAndCopy::Away {
    Snapshot snapshot;
    ExportRequest request;
    std::function<void(const ExportedPicture&)> done;
    SaveAndCopy* owner;
    std::shared_ptr<bool> alive;
    QPointer<CaptionBar> bar;
    ExportedPicture made;
    std::atomic<int> percent{0};
    bool answered = false;  // on the window's thread

    Away(const Composition& c, const ExportRequest& r, std::function<void(const ExportedPicture&)> d, SaveAndCopy* o,
         std::shared_ptr<bool> a, CaptionBar* b)
        : snapshot(c), request(r), done(std::move(d)), owner(o), alive(std::move(a)), bar(b) {}
    bool stillThere() const { return *alive && bar; }
};
SaveAndCopy::SaveAndCopy(AssetState& state, const AssetControls& lists, CaptionBar* bar, Composition& composition,
                         Notifier notify)
    : state_(state), lists_(lists), bar_(bar), composition_(composition), notify_(std::move(notify)) {}

SaveAndCopy::~SaveAndCopy() { *alive_ = false; }

void SaveAndCopy::bindSaveButton() {
    savedText_ = bar_->saveButton()->text();
    QObject::connect(bar_->saveButton(), &QPushButton::clicked, bar_, [this] { run(); });
}

void SaveAndCopy::run() {
    if (busy_) return;
    SaveServices services;
    services.ensureGalleryFolder = [this] { return EnsureGalleryFolder(state_, lists_, notify_); };
    services.galleryName = [this] { return lists_.galleryCombo->text(); };
    services.widthText = [this] { return bar_->widthEdit()->text(); };
    services.heightText = [this] { return bar_->heightEdit()->text(); };
    // The composition as it is saved: no handle dots, caption handles or highlight.
    services.exportPicture = [this](const ExportRequest& request) { return exportComposition(composition_, request); };
    services.moves = [this] { return composition_.moves(); };
    services.exportMovingAway = [this](const ExportRequest& request, std::function<void(const ExportedPicture&)> done) {
        exportAway(request, std::move(done));
    };
    services.finished = [this](const SaveResult& saved) {
        if (saved.saved) RefreshListedGallery(state_, lists_, saved.file.parent_path());
    };
    services.showMessage = [this](const QString& text, int ms) {
        if (notify_) notify_(ms, QString(), QString(), text);
    };
    SavePicture(state_, services);
}

void SaveAndCopy::exportAway(const ExportRequest& request, std::function<void(const ExportedPicture&)> done) {
    busy_ = true;
    auto away = std::make_shared<Away>(composition_, request, std::move(done), this, alive_, bar_);
    // Only a save that takes a while shows how far it is.
    QTimer::singleShot(kProgressAfterMs, bar_, [weak = std::weak_ptr<Away>(away)] {
        const std::shared_ptr<Away> a = weak.lock();
        if (a && a->stillThere() && !a->answered) a->owner->showProgress(a->percent.load());
    });
    std::thread([away]() mutable {
        Composition copy;
        away->snapshot.putInto(copy);
        const std::weak_ptr<Away> weak = away;
        away->made = exportComposition(copy, away->request, [&away, weak](double done) {
            const int percent = static_cast<int>(done * 100);
            QCoreApplication* app = QCoreApplication::instance();
            if (away->percent.exchange(percent) == percent || !app) return;
            QMetaObject::invokeMethod(
                app,
                [weak] {
                    const std::shared_ptr<Away> a = weak.lock();
                    if (a && a->stillThere() && !a->answered && a->owner->progressShown_)
                        a->owner->showProgress(a->percent.load());
                },
                Qt::QueuedConnection);
        });
        // The program may be ending: then nobody waits for the answer.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [away = std::move(away)] {
                if (!away->stillThere()) return;  // the window went meanwhile: the result is dropped
                away->answered = true;
                away->owner->endProgress();
                away->done(away->made);
            },
            Qt::QueuedConnection);
    }).detach();
}

void SaveAndCopy::showProgress(int percent) {
    progressShown_ = true;
    SkinButton* button = bar_->saveButton();
    button->setEnabled(false);
    button->setText(u("保存中 %1%").arg(percent));
}

void SaveAndCopy::endProgress() {
    busy_ = false;
    if (!progressShown_) return;
    progressShown_ = false;
    SkinButton* button = bar_->saveButton();
    button->setText(savedText_);
    button->setEnabled(true);
}
