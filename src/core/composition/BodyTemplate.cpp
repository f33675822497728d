/*
 * Turns the JSON that describes a body picture into checked values, and falls back on the
 * picture's frames where there is none. bodyFacts() asks readTemplateFor() for a template, which
 * tries the file beside the picture first and the category's shared file second, both through the
 * caller's reader. In either case the JSON object ends in templateOf(), which checks keys, types
 * and ranges and stops at the first mistake. A refused template leaves the default name and tags
 * in place, and the slots are then searched for in the frames.
 */
#include "composition/BodyTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Places and sizes lie within a body picture's largest side, and then some.
constexpr double kMaxCoordinate = 100000;
constexpr int kMaxFrames = 300;
constexpr int kMaxTextLength = 100;

bool onlyKeys(const QJsonObject& o, const QStringList& keys, const QString& where, QString& error) {
    for (const QString& k : o.keys()) {
        if (!keys.contains(k)) {
            // One arg() call takes all three texts, so a "%1" inside a key from the file is not
            // read as a placeholder.
            error = QStringLiteral("%1: unknown key \"%2\" (known: %3)").arg(where, k, keys.join(QStringLiteral(", ")));
            return false;
        }
    }
    return true;
}

// A missing optional number succeeds without touching `out`, so the caller's initial value stands
// as the default.
bool number(const QJsonObject& o, const QString& key, double min, double max, bool required, double& out,
            const QString& where, QString& error) {
    const QJsonValue v = o.value(key);
    // Only an absent key is undefined; an explicit null goes on and is refused below as no number.
    if (v.isUndefined()) {
        if (!required) return true;
        error = QStringLiteral("%1: \"%2\" is missing").arg(where, key);
        return false;
    }
    // NaN would pass both range comparisons, hence the finiteness test. The bounds themselves are
    // allowed.
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < min || v.toDouble() > max) {
        error = QStringLiteral("%1.%2 must be a number from %3 to %4").arg(where, key).arg(min).arg(max);
        return false;
    }
    out = v.toDouble();
    return true;
}

// Stops at the first bad value, so `error` tells of that one and the slot may be half filled. Only
// the angle may be left out; it then keeps FaceSlot's initial value.
bool slotOf(const QJsonObject& o, const QString& where, FaceSlot& slot, QString& error) {
    return number(o, QStringLiteral("x"), -kMaxCoordinate, kMaxCoordinate, true, slot.x, where, error) &&
           number(o, QStringLiteral("y"), -kMaxCoordinate, kMaxCoordinate, true, slot.y, where, error) &&
           number(o, QStringLiteral("width"), 1, kMaxCoordinate, true, slot.width, where, error) &&
           number(o, QStringLiteral("height"), 1, kMaxCoordinate, true, slot.height, where, error) &&
           number(o, QStringLiteral("angle"), -180, 180, false, slot.angle, where, error);
}

// The length is measured before trimming, the trimmed text is stored: 98 letters with 3 blanks
// around them make 101 and are refused.
bool text(const QJsonValue& v, const QString& where, QString& out, QString& error) {
    if (!v.isString() || v.toString().trimmed().isEmpty() || v.toString().size() > kMaxTextLength) {
        error = QStringLiteral("%1 must be a text of 1 to %2 characters").arg(where).arg(kMaxTextLength);
        return false;
    }
    out = v.toString().trimmed();
    return true;
}

// Gathers everything in a local template and moves it to `out` last, so a refusal halfway leaves
// `out` as it was.
bool templateOf(const QJsonObject& o, BodyTemplate& out, QString& error) {
    if (!onlyKeys(o, {"name", "tags", "style", "under", "slots", "captions"}, QStringLiteral("template"), error)) return false;
    BodyTemplate t;
    if (const QJsonValue under = o.value(QStringLiteral("under")); !under.isUndefined()) {
        if (!under.isBool()) {
            error = QStringLiteral("under must be true or false");
            return false;
        }
        t.under = under.toBool();
    }
    if (const QJsonValue style = o.value(QStringLiteral("style")); !style.isUndefined()) {
        static const QStringList kStyles{"colour", "grey", "levels", "ink"};
        if (!style.isString() || !kStyles.contains(style.toString())) {
            error = QStringLiteral("style must be one of %1").arg(kStyles.join(QStringLiteral(", ")));
            return false;
        }
        t.style = style.toString();
    }
    if (o.contains(QStringLiteral("name")) && !text(o.value(QStringLiteral("name")), QStringLiteral("name"), t.name, error))
        return false;
    if (const QJsonValue tags = o.value(QStringLiteral("tags")); !tags.isUndefined()) {
        if (!tags.isArray() || tags.toArray().size() > kMaxTemplateTags) {
            error = QStringLiteral("tags must be a list of at most %1 texts").arg(kMaxTemplateTags);
            return false;
        }
        int i = 0;
        for (const QJsonValue& tag : tags.toArray()) {
            QString s;
            if (!text(tag, QStringLiteral("tags[%1]").arg(i++), s, error)) return false;
            t.tags.push_back(s);
        }
    }
    if (const QJsonValue list = o.value(QStringLiteral("slots")); !list.isUndefined()) {
        // An empty list is accepted and works like no list: bodyFacts() then looks for slots in
        // the frames.
        if (!list.isArray() || list.toArray().size() > kMaxTemplateSlots) {
            error = QStringLiteral("slots must be a list of at most %1 slots").arg(kMaxTemplateSlots);
            return false;
        }
        int i = 0;
        for (const QJsonValue& v : list.toArray()) {
            const QString where = QStringLiteral("slots[%1]").arg(i++);
            if (!v.isObject()) {
                error = where + QStringLiteral(" must be an object");
                return false;
            }
            const QJsonObject so = v.toObject();
            if (!onlyKeys(so, {"x", "y", "width", "height", "angle", "under", "frames"}, where, error)) return false;
            SlotTrack track;
            FaceSlot first;
            // The slot's own place and size are required even when "frames" is given, though the
            // track then holds the frames alone.
            if (!slotOf(so, where, first, error)) return false;
            if (const QJsonValue under = so.value(QStringLiteral("under")); !under.isUndefined()) {
                if (!under.isBool()) {
                    error = where + QStringLiteral(".under must be true or false");
                    return false;
                }
                track.under = under.toBool();
            }
            if (const QJsonValue frames = so.value(QStringLiteral("frames")); !frames.isUndefined()) {
                // Refusing an empty list means a track has at least one frame, which bodyFacts()
                // relies on when it takes the front one.
                if (!frames.isArray() || frames.toArray().isEmpty() || frames.toArray().size() > kMaxFrames) {
                    error = QStringLiteral("%1.frames must be a list of 1 to %2 slots").arg(where).arg(kMaxFrames);
                    return false;
                }
                int k = 0;
                for (const QJsonValue& fv : frames.toArray()) {
                    const QString fwhere = QStringLiteral("%1.frames[%2]").arg(where).arg(k++);
                    FaceSlot f;
                    if (!fv.isObject() || !onlyKeys(fv.toObject(), {"x", "y", "width", "height", "angle"}, fwhere, error) ||
                        !slotOf(fv.toObject(), fwhere, f, error)) {
                        // onlyKeys() and slotOf() leave their own message when they fail; with
                        // `error` passed in empty, it is still empty only if the entry was no
                        // object.
                        if (error.isEmpty()) error = fwhere + QStringLiteral(" must be an object");
                        return false;
                    }
                    track.frames.push_back(f);
                }
            } else {
                track.frames.push_back(first);
            }
            t.faceSlots.push_back(std::move(track));
        }
    }
    if (const QJsonValue captions = o.value(QStringLiteral("captions")); !captions.isUndefined()) {
        if (!captions.isArray() || captions.toArray().size() > 2) {
            error = QStringLiteral("captions must be a list of at most 2 boxes [x, y, width, height]");
            return false;
        }
        int i = 0;
        for (const QJsonValue& v : captions.toArray()) {
            const QJsonArray a = v.toArray();
            bool ok = v.isArray() && a.size() == 4;
            // `ok` in the condition keeps an array of the wrong size from being indexed. The
            // corner, elements 0 and 1, may be negative; the width and height start at 1.
            for (int k = 0; ok && k < 4; ++k)
                ok = a[k].isDouble() && std::abs(a[k].toDouble()) <= kMaxCoordinate && (k < 2 || a[k].toDouble() >= 1);
            if (!ok) {
                error = QStringLiteral("captions[%1] must be a box [x, y, width, height] with a width and height of at "
                                       "least 1")
                            .arg(i);
                return false;
            }
            // Fractions are cut toward zero: [10.9, -0.5, 20.7, 8] becomes a box at (10, 0), 20
            // wide and 8 high.
            t.captions.push_back(QRect(int(a[0].toDouble()), int(a[1].toDouble()), int(a[2].toDouble()),
                                       int(a[3].toDouble())));
            ++i;
        }
    }
    out = std::move(t);
    return true;
}

}  // namespace

bool parseBodyTemplate(const QByteArray& json, BodyTemplate& out, QString& error) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = QStringLiteral("not JSON (%1 at offset %2)").arg(parse.errorString()).arg(parse.offset);
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("a template must be a JSON object");
        return false;
    }
    return templateOf(doc.object(), out, error);
}

QString templateSizeError(qint64 bytes) {
    return bytes > kMaxTemplateBytes ? QStringLiteral("is larger than %1 bytes").arg(kMaxTemplateBytes) : QString();
}

TemplateFile readTemplateFile(const QString& path) {
    TemplateFile file;
    QFile f(path);
    // A missing file is no error: `exists` stays false, which lets readTemplateFor() go on to the
    // shared file.
    if (!f.exists()) return file;
    file.exists = true;
    if (!f.open(QIODevice::ReadOnly)) {
        file.error = QStringLiteral("cannot be read");
    } else if (const QString tooBig = templateSizeError(f.size()); !tooBig.isEmpty()) {
        file.error = tooBig;
    } else {
        file.bytes = f.readAll();
        if (file.bytes.isEmpty()) file.error = QStringLiteral("is empty");
    }
    return file;
}

// For "comic/no face/1.png" the first candidate is "comic/no face/1.json", the second the entry
// "no face/1.png" in "comic/templates.json". A file beside the picture settles the matter even
// when it is refused; the shared one is then not read.
FoundTemplate readTemplateFor(const QString& picturePath, const TemplateReader& read) {
    FoundTemplate found;
    // Names made from the picture's by their parts alone, never through
    // "..", so that a reader confined to a folder takes them.
    const QString clean = QDir::cleanPath(picturePath);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : clean.left(slash + 1);
    const QString file = clean.mid(slash + 1);
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: "a.b.png" gives "a.b.json", but ".png" gives ".png.json".
    const QString beside = folder + (dot > 0 ? file.left(dot) : file) + QStringLiteral(".json");
    if (const TemplateFile t = read(beside); t.exists) {
        found.found = true;
        QString why = t.error;
        if (!why.isEmpty() || !parseBodyTemplate(t.bytes, found.body, why))
            found.error = QStringLiteral("template %1: %2").arg(beside, why);
        return found;
    }
    // The category's file, two folders up from "<category>/<kind>/<name>".
    const QString kindPath = folder.left(std::max<qsizetype>(0, folder.size() - 1));
    // With a single folder, as in "no face/1.png", this is -1: mid(0) then takes the whole path as
    // the kind, and the shared file is plain "templates.json".
    const int up = kindPath.lastIndexOf(QLatin1Char('/'));
    if (kindPath.isEmpty()) return found;
    const QString kind = kindPath.mid(up + 1);
    const QString shared = (up < 0 ? QString() : kindPath.left(up + 1)) + QStringLiteral("templates.json");
    const TemplateFile t = read(shared);
    if (!t.exists) return found;
    const QString key = kind + QLatin1Char('/') + file;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(t.bytes, &parse);
    // An unusable shared file counts as found and refused for each picture looked up in it, since
    // its entries cannot be known.
    if (!t.error.isEmpty() || parse.error != QJsonParseError::NoError || !doc.isObject()) {
        found.found = true;
        found.error = QStringLiteral("template %1: %2").arg(
            shared, !t.error.isEmpty() ? t.error : QStringLiteral("must be a JSON object of templates by picture"));
        return found;
    }
    const QJsonValue entry = doc.object().value(key);
    if (entry.isUndefined()) return found;
    found.found = true;
    QString why;
    // templateOf() sets `why` whenever it fails, so an empty one means the entry was no object.
    if (!entry.isObject() || !templateOf(entry.toObject(), found.body, why))
        found.error = QStringLiteral("template %1, \"%2\": %3")
                          .arg(shared, key, why.isEmpty() ? QStringLiteral("must be an object") : why);
    return found;
}

BodyFacts bodyFacts(const QString& picturePath, const std::vector<QImage>& frames, const QString& defaultName,
                    const QStringList& defaultTags, const TemplateReader& read) {
    BodyFacts facts;
    facts.name = defaultName;
    facts.tags = defaultTags;
    const int count = std::max<int>(1, int(frames.size()));
    const FoundTemplate t = readTemplateFor(picturePath, read);
    if (t.found && t.error.isEmpty()) {
        // A still slot on a moving body holds still; a track must have one
        // slot per frame.
        for (const SlotTrack& s : t.body.faceSlots) {
            // For a picture of 12 frames, tracks of 1 or 12 pass, while one of 5 refuses the whole
            // template, name and tags included: nothing is copied to `facts` before all slots are
            // checked.
            if (s.frames.size() != 1 && int(s.frames.size()) != count) {
                facts.templateError = QStringLiteral("template of %1: a slot has %2 frames but the picture %3")
                                          .arg(picturePath)
                                          .arg(s.frames.size())
                                          .arg(count);
                break;
            }
        }
        if (facts.templateError.isEmpty()) {
            // An empty name or tag list keeps the caller's default; style and captions have none
            // and are copied as they are.
            if (!t.body.name.isEmpty()) facts.name = t.body.name;
            if (!t.body.tags.isEmpty()) facts.tags = t.body.tags;
            facts.style = t.body.style;
            facts.captions = t.body.captions;
            facts.fromTemplate = true;
            for (SlotTrack s : t.body.faceSlots) {
                if (s.frames.size() == 1 && count > 1) s.frames.assign(std::size_t(count), s.frames.front());
                facts.faceSlots.push_back(std::move(s));
            }
            // A template without slots leaves them to be found.
            if (facts.faceSlots.empty()) facts.faceSlots = findSlotTracks(frames);
            // Comes after the search so that found slots are covered too. It only switches on: a
            // slot's own `under` survives when this is false.
            if (t.body.under)
                for (SlotTrack& s : facts.faceSlots) s.under = true;
            return facts;
        }
    } else if (t.found) {
        facts.templateError = t.error;
    }
    // Reached both without a template and with a refused one; `fromTemplate` stays false, and
    // `templateError` tells the two apart.
    facts.faceSlots = findSlotTracks(frames);
    return facts;
}
