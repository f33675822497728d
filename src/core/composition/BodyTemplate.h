#pragma once

#include "composition/FaceSlots.h"
#include "platform/Limits.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// What a template file says about a body picture: a display name, search
// tags, its face faceSlots (a track per slot for a moving body) and its caption
// boxes, all in the body's own pixels.
//
// A body's template is `<name>.json` beside its picture (`1.json` for
// `1.png`), or its entry in `templates.json` of the body's category folder,
// keyed by the picture's path below it (`"no face/1.png"`).
struct BodyTemplate {
    QString name;
    QStringList tags;
    // How a face cut from a photo for this body looks: colour, grey,
    // levels or ink; empty for the cut's own default.
    QString style;
    // Faces go under the body's picture in every slot, found or given (a
    // body whose heads are see-through holes in their outline).
    bool under = false;
    std::vector<SlotTrack> faceSlots;
    std::vector<QRect> captions;
};

constexpr int kMaxTemplateSlots = 8;
constexpr int kMaxTemplateTags = 32;

// Reads one template object. Unknown keys, wrong types and values out of
// range are errors; `error` then names the key and why.
bool parseBodyTemplate(const QByteArray& json, BodyTemplate& out, QString& error);

// A body's template as found beside its picture: none, read, or refused
// (`error` names the file and what is wrong with it).
struct FoundTemplate {
    bool found = false;
    BodyTemplate body;
    QString error;
};
// Reads a file a template may be in: whether there is one, its bytes or
// why they cannot be had. The plain reader opens the file system (and Qt's
// resources); a caller confined to a folder passes its own.
struct TemplateFile {
    bool exists = false;
    QByteArray bytes;
    QString error;
};
using TemplateReader = std::function<TemplateFile(const QString& path)>;
// Why a template file of `bytes` bytes is refused unread; empty when it is not.
QString templateSizeError(qint64 bytes);
TemplateFile readTemplateFile(const QString& path);
FoundTemplate readTemplateFor(const QString& picturePath, const TemplateReader& read = readTemplateFile);

// What the program knows of a body: its name and tags, its face faceSlots and
// caption boxes, from its template, else found in its frames (a still is
// one frame). `templateError` says why a template file was refused; the
// body then has the faceSlots found in it. `defaultName` names a body without
// a template, `defaultTags` tags it.
struct BodyFacts {
    QString name;
    QStringList tags;
    QString style;
    std::vector<SlotTrack> faceSlots;
    std::vector<QRect> captions;
    bool fromTemplate = false;
    QString templateError;
};
BodyFacts bodyFacts(const QString& picturePath, const std::vector<QImage>& frames, const QString& defaultName,
                    const QStringList& defaultTags, const TemplateReader& read = readTemplateFile);
