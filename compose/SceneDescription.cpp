/*
 * Turns a scene's JSON into a SceneDescription, refusing what it does not know rather than
 * skipping it. parseScene checks the document and walks its top-level keys, and one Reader checks
 * each value's type and range and keeps the first complaint. Targets hold their defaults before
 * they are read, so a key left out simply leaves the default standing. The body is read before the
 * faces because both count towards one limit, and the output name is checked last, against the
 * format read just before it.
 */
#include "SceneDescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>
#include <initializer_list>

namespace {

const QString kDefaultFont = QStringLiteral("WenQuanYi Micro Hei");

// Each reader fills its target and returns an empty string, or says what is
// wrong with the value at `where`.
struct Reader {
    // The first complaint, as place and reason, such as "faces[1].zoom: must be from 0.001 to 20";
    // empty while nothing has failed.
    QString error;

    // Returns false so that a reader can complain and leave in one statement. A later failure does
    // not replace the first.
    bool fail(const QString& where, const QString& why) {
        if (error.isEmpty()) error = where + ": " + why;
        return false;
    }

    bool onlyKeys(const QJsonObject& o, const QString& where, std::initializer_list<const char*> allowed) {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool known = false;
            for (const char* k : allowed) known = known || it.key() == QLatin1String(k);
            if (!known) return fail(where, QStringLiteral("unknown key \"%1\"").arg(it.key()));
        }
        return true;
    }

    // A missing key is a success that leaves `out` alone, while a null or a quoted number is an
    // error. Both bounds are allowed values.
    bool number(const QJsonObject& o, const char* key, const QString& where, double lo, double hi, double& out) {
        if (!o.contains(QLatin1String(key))) return true;
        const QJsonValue v = o.value(QLatin1String(key));
        const QString at = where + "." + key;
        if (!v.isDouble()) return fail(at, QStringLiteral("must be a number"));
        const double d = v.toDouble();
        if (!std::isfinite(d) || d < lo || d > hi) return fail(at, QStringLiteral("must be from %1 to %2").arg(lo).arg(hi));
        out = d;
        return true;
    }

    bool integer(const QJsonObject& o, const char* key, const QString& where, int lo, int hi, int& out) {
        // Starts from the present value, so that a missing key gives it back unchanged. 4.0 passes
        // as 4 and 4.5 is refused; the range is checked first, so the cast below cannot overflow.
        double d = out;
        if (!number(o, key, where, lo, hi, d)) return false;
        if (d != std::floor(d)) return fail(where + "." + key, QStringLiteral("must be a whole number"));
        out = static_cast<int>(d);
        return true;
    }

    bool boolean(const QJsonObject& o, const char* key, const QString& where, bool& out) {
        if (!o.contains(QLatin1String(key))) return true;
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) return fail(where + "." + key, QStringLiteral("must be true or false"));
        out = v.toBool();
        return true;
    }

    // `required` asks only that the key is there: an empty string still passes, and callers that
    // need a name test for it themselves.
    bool text(const QJsonObject& o, const char* key, const QString& where, QString& out, bool required = false) {
        if (!o.contains(QLatin1String(key))) {
            return required ? fail(where, QStringLiteral("\"%1\" is missing").arg(QLatin1String(key))) : true;
        }
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) return fail(where + "." + key, QStringLiteral("must be a string"));
        out = v.toString();
        return true;
    }

    bool colour(const QJsonObject& o, const char* key, const QString& where, QColor& out) {
        QString name;
        if (!text(o, key, where, name)) return false;
        // `name` is empty both for a missing key and for "", so the key is looked up again: the
        // first keeps the default, the second is an error.
        if (!o.contains(QLatin1String(key))) return true;
        const QColor c = QColor::fromString(name);
        // QColor also knows names such as "red"; the test for '#' turns those away.
        if (!c.isValid() || !name.startsWith('#')) return fail(where + "." + key, QStringLiteral("must be #rrggbb"));
        out = c;
        return true;
    }

    // A face cut out of a photo: "photo" and the options of --make-face by
    // the same names, numbers as numbers and "face-box" as [x, y, width, height].
    bool photoFace(const QJsonObject& o, const QString& where, ScenePicture& p, double leftOutZoom) {
        if (!onlyKeys(o, where, {"photo", "x", "y", "zoom", "zoomX", "zoomY", "flipX", "flipY", "face-index", "face-box",
                                 "style", "levels", "threshold", "brightness", "contrast", "gamma", "feather", "margin",
                                 "angle"}))
            return false;
        if (!text(o, "photo", where, p.file, true)) return false;
        if (p.file.isEmpty()) return fail(where + ".photo", QStringLiteral("is empty"));
        FaceRequest request;
        for (auto it = o.begin(); it != o.end(); ++it) {
            // The keys passed over here are read elsewhere: "photo" above, the place, zoom and
            // mirrors by placement().
            if (!isFaceOption(it.key())) continue;
            const QString at = where + "." + it.key();
            QString value;
            if (it.value().isDouble()) {
                // setFaceOption takes text, as from the command line, so numbers are written out
                // again. 17 digits bring back the same double; fewer could change it.
                value = QString::number(it.value().toDouble(), 'g', 17);
            } else if (it.value().isString() && it.key() == "style") {
                value = it.value().toString();
            } else if (it.value().isArray() && it.key() == "face-box") {
                QStringList parts;
                // An element that is no number becomes "?", so [10, "a", 30, 40] reaches
                // setFaceOption as "10,?,30,40" and keeps its four places.
                for (const QJsonValue& n : it.value().toArray())
                    parts << (n.isDouble() ? QString::number(n.toDouble(), 'g', 17) : QStringLiteral("?"));
                value = parts.join(',');
            } else {
                return fail(at, it.key() == "style"      ? QStringLiteral("must be a string")
                                : it.key() == "face-box" ? QStringLiteral("must be [x, y, width, height]")
                                                         : QStringLiteral("must be a number"));
            }
            QString why;
            if (!setFaceOption(request, it.key(), value, why)) return fail(at, why);
        }
        p.fromPhoto = request;
        return placement(o, where, p, leftOutZoom);
    }

    // Only faces are read with `photoAllowed`. On a body, "photo" falls through to onlyKeys and is
    // refused as an unknown key, as is "file" beside "photo" on a face.
    bool picture(const QJsonValue& v, const QString& where, ScenePicture& p, double leftOutZoom,
                 bool photoAllowed = false) {
        if (!v.isObject()) return fail(where, QStringLiteral("must be an object"));
        const QJsonObject o = v.toObject();
        if (photoAllowed && o.contains("photo")) return photoFace(o, where, p, leftOutZoom);
        if (!onlyKeys(o, where, {"file", "x", "y", "zoom", "zoomX", "zoomY", "angle", "flipX", "flipY"})) return false;
        if (!text(o, "file", where, p.file, true)) return false;
        if (p.file.isEmpty()) return fail(where + ".file", QStringLiteral("is empty"));
        return placement(o, where, p, leftOutZoom) && number(o, "angle", where, -36000, 36000, p.angle);
    }

    // Where a picture lies and how it is zoomed and mirrored.
    bool placement(const QJsonObject& o, const QString& where, ScenePicture& p, double leftOutZoom) {
        // One coordinate alone is refused rather than paired with a default. With neither, topLeft
        // stays unset, which is how later code can tell that no place was given.
        if (o.contains("x") != o.contains("y")) return fail(where, QStringLiteral("give both \"x\" and \"y\" or neither"));
        if (o.contains("x")) {
            int x = 0, y = 0;
            if (!integer(o, "x", where, -kMaxOutputSide, kMaxOutputSide, x) ||
                !integer(o, "y", where, -kMaxOutputSide, kMaxOutputSide, y))
                return false;
            p.topLeft = QPoint(x, y);
        }
        // From the general to the particular: the default, then "zoom" for both axes, then each
        // axis by itself. A body with "zoom": 2 and "zoomY": 0.5 ends at 2 across and 0.5 down;
        // with none of them it stays at 0.65 on both.
        double zoom = leftOutZoom;
        if (!number(o, "zoom", where, 0.001, 20, zoom)) return false;
        p.zoomX = p.zoomY = zoom;
        return number(o, "zoomX", where, 0.001, 20, p.zoomX) && number(o, "zoomY", where, 0.001, 20, p.zoomY) &&
               boolean(o, "flipX", where, p.flipX) && boolean(o, "flipY", where, p.flipY);
    }

    bool withinCharacters(const QString& text, const QString& where) {
        qsizetype characters = 0;
        // Characters outside the basic plane take two QChars, a high and a low surrogate. Leaving
        // out the low one counts the pair once, so "a" and an emoji are 2 characters, not 3.
        for (const QChar ch : text) characters += ch.isLowSurrogate() ? 0 : 1;
        if (characters <= kMaxCaptionCharacters) return true;
        return fail(where, QStringLiteral("holds %1 characters; a caption may hold at most %2").arg(characters).arg(kMaxCaptionCharacters));
    }

    // `c` comes in holding its line's defaults. A plain string replaces only the text; an object
    // must give "text" (which may be empty) and may change the rest.
    bool caption(const QJsonValue& v, const QString& where, SceneCaption& c) {
        if (v.isString()) {
            c.text = v.toString();
            return withinCharacters(c.text, where);
        }
        if (!v.isObject()) return fail(where, QStringLiteral("must be a string or an object"));
        const QJsonObject o = v.toObject();
        if (!onlyKeys(o, where, {"text", "font", "size", "bold", "italic", "color", "box", "outline", "fit", "align"})) return false;
        if (!text(o, "text", where, c.text, true) || !withinCharacters(c.text, where + ".text") ||
            !text(o, "font", where, c.font) ||
            !number(o, "size", where, 1, 500, c.size) || !boolean(o, "bold", where, c.bold) ||
            !boolean(o, "italic", where, c.italic))
            return false;
        if (!colour(o, "color", where, c.color) || !boolean(o, "fit", where, c.fit)) return false;
        if (o.contains("align")) {
            const QJsonValue a = o.value("align");
            // Comparing whole JSON values also refuses anything that is not a string, with the
            // same message.
            if (a != QJsonValue("left") && a != QJsonValue("center"))
                return fail(where + ".align", QStringLiteral("must be \"left\" or \"center\""));
            c.centred = a == QJsonValue("center");
        }
        if (o.contains("outline")) {
            const QString at = where + ".outline";
            const QJsonValue v = o.value("outline");
            if (!v.isObject()) return fail(at, QStringLiteral("must be an object"));
            const QJsonObject outline = v.toObject();
            if (!onlyKeys(outline, at, {"color", "width"}) || !colour(outline, "color", at, c.outlineColor)) return false;
            // An outline asked for without a width gets the window's thin one.
            c.outlineWidth = 2;
            if (!integer(outline, "width", at, 0, kMaxOutlineWidth, c.outlineWidth)) return false;
        }
        if (o.contains("box")) {
            const QJsonValue b = o.value("box");
            // A value that is no array gives an empty one here, so the loop is passed over and
            // `ok` is already false. The indexing further down runs only once there are four whole
            // numbers, each small enough for toInt to keep exactly.
            const QJsonArray a = b.toArray();
            bool ok = b.isArray() && a.size() == 4;
            for (const QJsonValue& n : a) ok = ok && n.isDouble() && n.toDouble() == std::floor(n.toDouble()) &&
                                            std::fabs(n.toDouble()) <= kMaxOutputSide;
            if (!ok) return fail(where + ".box", QStringLiteral("must be [x, y, width, height] in whole pixels"));
            c.box = QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
            // x and y may be negative, but a width or height below 1 is refused, as in [0, 0, 0,
            // 50].
            if (c.box.width() < 1 || c.box.height() < 1) return fail(where + ".box", QStringLiteral("is empty"));
        }
        return true;
    }
};

}  // namespace

SceneCaption defaultTopCaption() {
    SceneCaption c;
    c.font = kDefaultFont;
    c.size = 17;
    c.box = QRect(56, 32, 304, 104);
    return c;
}

SceneCaption defaultBottomCaption() {
    // Starts from the top line's font and size, so a change there reaches both lines; only the box
    // differs, running from y = 300 down to 396.
    SceneCaption c = defaultTopCaption();
    c.box = QRect(40, 300, 320, 96);
    return c;
}

// Expects a fresh `scene`: faces are appended, and keys left out keep what it holds. After a
// failure it may be partly filled, so use it only when this returns true. `error` is written only
// on failure.
bool parseScene(const QByteArray& json, SceneDescription& scene, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("malformed JSON at byte %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("the scene must be a JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    Reader r;
    const QString root = QStringLiteral("scene");
    auto done = [&](bool ok) {
        if (!ok) error = r.error;
        return ok;
    };
    if (!r.onlyKeys(o, root, {"body", "faces", "top", "bottom", "width", "height", "format", "quality", "output"}))
        return done(false);
    if (o.contains("body")) {
        ScenePicture p;
        if (!r.picture(o.value("body"), "body", p, kBodyZoom)) return done(false);
        scene.body = p;
    }
    if (o.contains("faces")) {
        if (!o.value("faces").isArray()) return done(r.fail("faces", QStringLiteral("must be an array")));
        const QJsonArray faces = o.value("faces").toArray();
        // Checked before any face is read, so an overlong list is refused without parsing its
        // entries. The body counts as one picture.
        if (faces.size() + (scene.body ? 1 : 0) > kMaxScenePictures)
            return done(r.fail("faces", QStringLiteral("%1 pictures; a scene may hold at most %2 (body and faces together)")
                                            .arg(faces.size() + (scene.body ? 1 : 0))
                                            .arg(kMaxScenePictures)));
        for (int i = 0; i < faces.size(); ++i) {
            ScenePicture p;
            if (!r.picture(faces[i], QStringLiteral("faces[%1]").arg(i), p, kFaceZoom, true)) return done(false);
            scene.faces.push_back(p);
        }
    }
    for (const auto& [key, slot, defaults] :
         {std::tuple{"top", &scene.top, defaultTopCaption()}, std::tuple{"bottom", &scene.bottom, defaultBottomCaption()}}) {
        if (!o.contains(QLatin1String(key))) continue;
        SceneCaption c = defaults;
        if (!r.caption(o.value(QLatin1String(key)), QLatin1String(key), c)) return done(false);
        *slot = c;
    }
    // Each side starts from the present size, so "width": 600 alone makes a 600 x 400 scene.
    int w = scene.size.width(), h = scene.size.height();
    if (!r.integer(o, "width", root, 1, kMaxOutputSide, w) || !r.integer(o, "height", root, 1, kMaxOutputSide, h) ||
        !r.integer(o, "quality", root, 1, 100, scene.quality) || !r.text(o, "output", root, scene.output))
        return done(false);
    scene.size = QSize(w, h);
    if (o.contains("format")) {
        QString f;
        if (!r.text(o, "format", root, f)) return done(false);
        const OutputEncoder* encoder = encoderNamed(f);
        if (!encoder) return done(r.fail("scene.format", QStringLiteral("must be %1").arg(outputFormatNames())));
        scene.format = encoder->format;
    }
    QString formatError;
    // Only tests that the format and the output name go together; a format that follows from the
    // name is not stored, and scene.format stays unset when the JSON gave none.
    if (!outputFormatFor(scene.format, scene.output, formatError))
        return done(r.fail("scene.output", formatError));
    return true;
}
