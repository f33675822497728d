/*
 * Reads a scene from strict JSON and writes it back as briefly as the reader allows. readScene
 * starts from presets (a default Scene, defaultSceneCaption, the zooms for a left-out key) and
 * hands the parts to one Reader, whose methods overwrite what the JSON gives and stop at the first
 * wrong value with its path. writeScene leaves out what equals the same presets. Both halves thus
 * depend on the same defaults and key names: a new key needs its place in the matching onlyKeys
 * list, a read and a write.
 */
#include "scene/SceneJson.h"

#include "composition/BodyTemplate.h"
#include "composition/Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>
#include <initializer_list>

namespace {

// The per-mille defaults as zoom factors. Reader and writer must use the same one for the same
// kind of picture, or a zoom the writer leaves out would read back as another.
constexpr double kBodyZoom = kDefaultBodyZoom / 1000.0;
constexpr double kFaceZoom = kDefaultFaceZoom / 1000.0;

// Used for writing alone: the reader passes the style's name on to setFaceOption, so the names
// here must be ones it takes. A style without an entry would not be written and would read back as
// the default.
const struct {
    const char* name;
    FaceStyle style;
} kStyleNames[] = {{"colour", FaceStyle::Colour}, {"grey", FaceStyle::Grey}, {"levels", FaceStyle::Levels},
                   {"ink", FaceStyle::Ink}};

// In the order of `kinds` in Reader::source, which pairs the two lists by index.
const char* const kSourceKeys[] = {"file", "asset", "data", "part", "upload"};

// Each reader fills its target and returns true, or keeps the first reason
// why the value at `where` is wrong and returns false.
struct Reader {
    // Stays empty until the first failure; one Reader serves a whole scene, so the message is
    // about the earliest fault met.
    QString error;

    // Returns false every time, so that a reader can report and leave with one `return fail(...)`.
    bool fail(const QString& where, const QString& why) {
        if (error.isEmpty()) error = where + ": " + why;
        return false;
    }

    // An unknown key is an error and not skipped, so a misspelt option is reported instead of
    // quietly having no effect.
    bool onlyKeys(const QJsonObject& o, const QString& where, std::initializer_list<const char*> allowed) {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool known = false;
            for (const char* k : allowed) known = known || it.key() == QLatin1String(k);
            if (!known) return fail(where, QStringLiteral("unknown key \"%1\"").arg(it.key()));
        }
        return true;
    }

    // A missing key is no error and leaves `out` as it was: the caller puts the default there
    // first. The bounds themselves are allowed.
    bool number(const QJsonObject& o, const char* key, const QString& where, double lo, double hi, double& out) {
        if (!o.contains(QLatin1String(key))) return true;
        const QJsonValue v = o.value(QLatin1String(key));
        const QString at = where + "." + key;
        if (!v.isDouble()) return fail(at, QStringLiteral("must be a number"));
        const double d = v.toDouble();
        // The finiteness test is needed beside the bounds, as a NaN compares false with both and
        // would pass them.
        if (!std::isfinite(d) || d < lo || d > hi) return fail(at, QStringLiteral("must be from %1 to %2").arg(lo).arg(hi));
        out = d;
        return true;
    }

    bool integer(const QJsonObject& o, const char* key, const QString& where, int lo, int hi, int& out) {
        // Starts from the present value, so a missing key gives back the default unchanged.
        double d = out;
        if (!number(o, key, where, lo, hi, d)) return false;
        // 3.0 passes as 3 and 2.5 is refused. The range was checked before, so the cast to int
        // cannot overflow.
        if (d != std::floor(d)) return fail(where + "." + key, QStringLiteral("must be a whole number"));
        out = static_cast<int>(d);
        return true;
    }

    // Strict about the type: 0, 1 and "true" are refused.
    bool boolean(const QJsonObject& o, const char* key, const QString& where, bool& out) {
        if (!o.contains(QLatin1String(key))) return true;
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) return fail(where + "." + key, QStringLiteral("must be true or false"));
        out = v.toBool();
        return true;
    }

    // A missing required key is reported at the object, a wrong type at the key itself. An empty
    // string passes; callers that mind it must check.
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
        // With the key missing `name` is still empty and would fail as a colour, so this leaves
        // first and keeps the default in `out`.
        if (!o.contains(QLatin1String(key))) return true;
        const QColor c = QColor::fromString(name);
        // Two hex digits a channel at most (#rgb, #rrggbb, #aarrggbb): what
        // the writer gives back.
        const bool written = name.size() == 4 || name.size() == 7 || name.size() == 9;
        // QColor also knows names such as "red", which the '#' test refuses; the length test
        // refuses longer forms such as #rrrgggbbb.
        if (!c.isValid() || !name.startsWith('#') || !written)
            return fail(where + "." + key, QStringLiteral("must be #rrggbb"));
        out = c;
        return true;
    }

    // The source of a picture: exactly one of "file", "asset", "data",
    // "part" and "upload" in `o`, each a non-empty string (BASE64 for "data").
    bool source(const QJsonObject& o, const QString& where, PictureRef& ref) {
        // Counted before anything is read, so that two sources are an error and not a silent
        // choice of the first.
        int given = 0;
        for (const char* key : kSourceKeys) given += o.contains(QLatin1String(key)) ? 1 : 0;
        if (given != 1)
            return fail(where, QStringLiteral("give one of \"file\", \"asset\", \"data\", \"part\" or \"upload\""));
        // Must keep the order of kSourceKeys: kinds[k] is the kind for key k.
        const PictureRef::Kind kinds[] = {PictureRef::Kind::File, PictureRef::Kind::Asset, PictureRef::Kind::Data,
                                          PictureRef::Kind::Part, PictureRef::Kind::Upload};
        for (int k = 0; k < 5; ++k) {
            const char* key = kSourceKeys[k];
            if (!o.contains(QLatin1String(key))) continue;
            const QString at = where + "." + key;
            const QJsonValue v = o.value(QLatin1String(key));
            if (!v.isString()) return fail(at, QStringLiteral("must be a string"));
            if (v.toString().isEmpty()) return fail(at, QStringLiteral("is empty"));
            ref.kind = kinds[k];
            if (ref.kind != PictureRef::Kind::Data) {
                ref.name = v.toString();
                return true;
            }
            // Without the abort option Qt skips characters that are not base64 and would decode a
            // damaged string to other bytes.
            auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Text that decodes to no bytes at all is refused too.
            if (!decoded || decoded.decoded.isEmpty()) return fail(at, QStringLiteral("is not base64"));
            ref.bytes = std::move(decoded.decoded);
        }
        return true;
    }

    // A face cut out of a photo: "photo" (a path, or an object with the
    // photo's source) and the options of --make-face by the same names,
    // numbers as numbers and "face-box" as [x, y, width, height].
    bool photoFace(const QJsonObject& o, const QString& where, ScenePicture& p) {
        // "angle" is allowed here but is not read into p.angle: for a face from a photo the writer
        // keeps the cut's own shape.angle under this name.
        if (!onlyKeys(o, where, {"photo", "x", "y", "zoom", "zoomX", "zoomY", "flipX", "flipY", "layer", "opacity",
                                 "face-index", "face-box", "style", "levels", "threshold", "brightness", "contrast",
                                 "gamma", "feather", "margin", "angle", "slot"}))
            return false;
        const QString at = where + ".photo";
        const QJsonValue photo = o.value("photo");
        if (photo.isString()) {
            if (photo.toString().isEmpty()) return fail(at, QStringLiteral("is empty"));
            // A plain string is a file path. The object form below does not allow "file", so a
            // path has one spelling, the one pictureJson writes.
            p.source = PictureRef{PictureRef::Kind::File, photo.toString(), {}};
        } else if (photo.isObject()) {
            const QJsonObject inner = photo.toObject();
            if (!onlyKeys(inner, at, {"asset", "data", "part", "upload"}) || !source(inner, at, p.source)) return false;
        } else {
            return fail(at, QStringLiteral("must be a file name or an object with \"asset\", \"data\", \"part\" or \"upload\""));
        }
        FaceRequest request;
        // Walks the keys present, so options not given keep FaceRequest's defaults. Keys that are
        // no face option, such as "x" or "layer", are left to placement().
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!isFaceOption(it.key())) continue;
            const QString optionAt = where + "." + it.key();
            QString value;
            if (it.value().isDouble()) {
                // setFaceOption takes text. Seventeen significant digits bring a double back
                // exactly: 0.1 goes as 0.10000000000000001 and reads as the same value.
                value = QString::number(it.value().toDouble(), 'g', 17);
            } else if (it.value().isString() && it.key() == "style") {
                value = it.value().toString();
            } else if (it.value().isArray() && it.key() == "face-box") {
                // Becomes comma-separated text, [10, 20, 30, 40] giving "10,20,30,40". An entry
                // that is no number turns into "?", which keeps the count of entries and leaves
                // the verdict to setFaceOption.
                QStringList parts;
                for (const QJsonValue& n : it.value().toArray())
                    parts << (n.isDouble() ? QString::number(n.toDouble(), 'g', 17) : QStringLiteral("?"));
                value = parts.join(',');
            } else {
                return fail(optionAt, it.key() == "style"      ? QStringLiteral("must be a string")
                                      : it.key() == "face-box" ? QStringLiteral("must be [x, y, width, height]")
                                                               : QStringLiteral("must be a number"));
            }
            QString why;
            // The value itself is judged here; the branches above check just its JSON type.
            if (!setFaceOption(request, it.key(), value, why)) return fail(optionAt, why);
        }
        p.fromPhoto = request;
        return placement(o, where, p, kFaceZoom);
    }

    bool picture(const QJsonValue& v, const QString& where, ScenePicture& p, double leftOutZoom, bool photoAllowed) {
        if (!v.isObject()) return fail(where, QStringLiteral("must be an object"));
        const QJsonObject o = v.toObject();
        // With photoAllowed false, as for the body, "photo" falls through to the key check below
        // and is refused as unknown.
        if (photoAllowed && o.contains("photo")) return photoFace(o, where, p);
        if (!onlyKeys(o, where, {"file", "asset", "data", "part", "upload", "x", "y", "zoom", "zoomX", "zoomY", "angle", "flipX",
                                 "flipY", "layer", "opacity", "slot"}))
            return false;
        // The chain stops at the first failure, leaving `p` partly filled; readScene then drops
        // it. The angle may be up to 100 full turns either way.
        return source(o, where, p.source) && placement(o, where, p, leftOutZoom) &&
               number(o, "angle", where, -36000, 36000, p.angle);
    }

    // Where a picture lies, how it is zoomed and mirrored, its layer and
    // its opacity.
    bool placement(const QJsonObject& o, const QString& where, ScenePicture& p, double leftOutZoom) {
        // Differs when just one of the two is there. With neither, topLeft stays empty and
        // placementOf uses the default place.
        if (o.contains("x") != o.contains("y")) return fail(where, QStringLiteral("give both \"x\" and \"y\" or neither"));
        if (o.contains("x")) {
            int x = 0, y = 0;
            if (!integer(o, "x", where, -kMaxOutputSide, kMaxOutputSide, x) ||
                !integer(o, "y", where, -kMaxOutputSide, kMaxOutputSide, y))
                return false;
            p.topLeft = QPoint(x, y);
        }
        if (o.contains("slot")) {
            // The body's face slot a face goes into, from 0.
            int slot = 0;
            // Goes through a local so that p.slot is set only for a key that was given: slot 0 is
            // a choice, an empty slot is none.
            if (!integer(o, "slot", where, 0, kMaxTemplateSlots - 1, slot)) return false;
            p.slot = slot;
        }
        double zoom = leftOutZoom;
        if (!number(o, "zoom", where, 0.001, 20, zoom)) return false;
        // "zoom" sets both axes first and "zoomX" or "zoomY" then overrides its own: zoom 2 with
        // zoomY 1 gives 2 by 1. An axis named by neither gets leftOutZoom. The range matches the 1
        // to 20000 per-mille of SceneComposition.cpp.
        p.zoomX = p.zoomY = zoom;
        return number(o, "zoomX", where, 0.001, 20, p.zoomX) && number(o, "zoomY", where, 0.001, 20, p.zoomY) &&
               boolean(o, "flipX", where, p.flipX) && boolean(o, "flipY", where, p.flipY) &&
               integer(o, "layer", where, -1000000, 1000000, p.layer) && number(o, "opacity", where, 0, 1, p.opacity);
    }

    bool withinCharacters(const QString& text, const QString& where) {
        qsizetype characters = 0;
        // A character beyond the 16-bit range is a surrogate pair and counts once, by its high
        // half: a letter and such a character are three QChars but two characters.
        for (const QChar ch : text) characters += ch.isLowSurrogate() ? 0 : 1;
        if (characters <= kMaxCaptionCharacters) return true;
        return fail(where, QStringLiteral("holds %1 characters; a caption may hold at most %2")
                               .arg(characters)
                               .arg(kMaxCaptionCharacters));
    }

    bool caption(const QJsonValue& v, const QString& where, SceneCaption& c) {
        // The short form: `c` arrives holding the line's defaults, and the string replaces the
        // text alone.
        if (v.isString()) {
            c.text = v.toString();
            return withinCharacters(c.text, where);
        }
        if (!v.isObject()) return fail(where, QStringLiteral("must be a string or an object"));
        const QJsonObject o = v.toObject();
        if (!onlyKeys(o, where, {"text", "font", "size", "bold", "italic", "underline", "strikeout", "color", "box",
                                 "outline", "fit", "align"}))
            return false;
        // "text" must be there in the object form, though it may be empty. The other keys keep the
        // default already in `c` when left out.
        if (!text(o, "text", where, c.text, true) || !withinCharacters(c.text, where + ".text") ||
            !text(o, "font", where, c.font) || !number(o, "size", where, 1, 500, c.size) ||
            !boolean(o, "bold", where, c.bold) || !boolean(o, "italic", where, c.italic) ||
            !boolean(o, "underline", where, c.underline) || !boolean(o, "strikeout", where, c.strikeOut))
            return false;
        if (!colour(o, "color", where, c.color) || !boolean(o, "fit", where, c.fit)) return false;
        if (o.contains("align")) {
            const QJsonValue a = o.value("align");
            // Compares whole JSON values, so a value of another type fails as well as another
            // word.
            if (a != QJsonValue("left") && a != QJsonValue("center"))
                return fail(where + ".align", QStringLiteral("must be \"left\" or \"center\""));
            c.centred = a == QJsonValue("center");
        }
        if (o.contains("outline")) {
            const QString at = where + ".outline";
            const QJsonValue outlineValue = o.value("outline");
            if (!outlineValue.isObject()) return fail(at, QStringLiteral("must be an object"));
            const QJsonObject outline = outlineValue.toObject();
            if (!onlyKeys(outline, at, {"color", "width"}) || !colour(outline, "color", at, c.outlineColor)) return false;
            // Giving an outline at all turns it on: with a colour and no "width" it gets the
            // default width. This must come before the read, which leaves the value alone when the
            // key is missing.
            c.outlineWidth = kDefaultOutlineWidth;
            if (!integer(outline, "width", at, 0, kMaxOutlineWidth, c.outlineWidth)) return false;
        }
        if (o.contains("box")) {
            const QJsonValue b = o.value("box");
            // toArray() gives an empty array for another type, so the loop below does nothing then
            // and isArray() decides.
            const QJsonArray a = b.toArray();
            bool ok = b.isArray() && a.size() == 4;
            for (const QJsonValue& n : a)
                ok = ok && n.isDouble() && n.toDouble() == std::floor(n.toDouble()) &&
                     std::fabs(n.toDouble()) <= kMaxOutputSide;
            // Must come before the indexing: past this point there are four whole numbers within
            // bounds, which toInt() converts exactly.
            if (!ok) return fail(where + ".box", QStringLiteral("must be [x, y, width, height] in whole pixels"));
            c.box = QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
            // The corner may be negative, but [10, 10, 0, 50] is refused for its width of 0.
            if (c.box.width() < 1 || c.box.height() < 1) return fail(where + ".box", QStringLiteral("is empty"));
        }
        return true;
    }
};

// Corner and size, the order in which the reader takes "box" and "face-box", not two corners.
QJsonArray rectJson(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

// The counterpart of Reader::source: writes exactly one key, as that accepts neither none nor two.
void writeSource(QJsonObject& o, const PictureRef& ref) {
    switch (ref.kind) {
    case PictureRef::Kind::File: o.insert("file", ref.name); break;
    case PictureRef::Kind::Asset: o.insert("asset", ref.name); break;
    case PictureRef::Kind::Data: o.insert("data", QString::fromLatin1(ref.bytes.toBase64())); break;
    case PictureRef::Kind::Part: o.insert("part", ref.name); break;
    case PictureRef::Kind::Upload: o.insert("upload", ref.name); break;
    }
}

// The options of a face cut out of a photo that are not their defaults.
void writeFaceOptions(QJsonObject& o, const FaceRequest& r) {
    // The reader also starts from a default FaceRequest, so an option left out here reads back the
    // same. Changing a default changes what scenes already written mean.
    const FaceRequest d;
    if (r.index != d.index) o.insert("face-index", r.index);
    // The box and, below, the threshold are optional: being set is what counts, so they are
    // written whatever their value.
    if (r.box) o.insert("face-box", rectJson(*r.box));
    if (r.look.style != d.look.style)
        for (const auto& s : kStyleNames)
            if (s.style == r.look.style) o.insert("style", QLatin1String(s.name));
    if (r.look.levels != d.look.levels) o.insert("levels", r.look.levels);
    if (r.look.threshold) o.insert("threshold", *r.look.threshold);
    if (r.look.brightness != d.look.brightness) o.insert("brightness", r.look.brightness);
    if (r.look.contrast != d.look.contrast) o.insert("contrast", r.look.contrast);
    if (r.look.gamma != d.look.gamma) o.insert("gamma", r.look.gamma);
    if (r.shape.feather != d.shape.feather) o.insert("feather", r.shape.feather);
    if (r.shape.margin != d.shape.margin) o.insert("margin", r.shape.margin);
    if (r.shape.angle != d.shape.angle) o.insert("angle", r.shape.angle);
}

// `leftOutZoom` must be the one readScene passes for the same place: kBodyZoom for the body,
// kFaceZoom for a face.
QJsonObject pictureJson(const ScenePicture& p, double leftOutZoom) {
    QJsonObject o;
    if (p.fromPhoto) {
        // A file photo goes out as a plain string, because the reader refuses "file" inside a
        // photo object.
        if (p.source.kind == PictureRef::Kind::File) {
            o.insert("photo", p.source.name);
        } else {
            QJsonObject photo;
            writeSource(photo, p.source);
            o.insert("photo", photo);
        }
        writeFaceOptions(o, *p.fromPhoto);
    } else {
        writeSource(o, p.source);
        if (p.angle != 0) o.insert("angle", p.angle);
    }
    // Both or neither, as the reader demands.
    if (p.topLeft) {
        o.insert("x", p.topLeft->x());
        o.insert("y", p.topLeft->y());
    }
    // Equal zooms become one "zoom", left out at the default. Unequal ones are both written, even
    // if one is the default.
    if (p.zoomX == p.zoomY) {
        if (p.zoomX != leftOutZoom) o.insert("zoom", p.zoomX);
    } else {
        o.insert("zoomX", p.zoomX);
        o.insert("zoomY", p.zoomY);
    }
    if (p.flipX) o.insert("flipX", true);
    if (p.flipY) o.insert("flipY", true);
    if (p.layer != 0) o.insert("layer", p.layer);
    if (p.opacity != 1) o.insert("opacity", p.opacity);
    if (p.slot) o.insert("slot", *p.slot);
    return o;
}

// A colour as the reader takes it: its alpha only when it is not opaque.
QString colourName(const QColor& c) { return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb); }

// `d` is the default for this caption line, the same one the reader starts from; top and bottom
// have different boxes, so the two must not be mixed up.
QJsonValue captionJson(const SceneCaption& c, const SceneCaption& d) {
    SceneCaption onlyText = d;
    onlyText.text = c.text;
    // A caption that differs from its default in the text alone takes the short string form.
    if (c == onlyText) return c.text;
    QJsonObject o{{"text", c.text}};
    if (c.font != d.font) o.insert("font", c.font);
    if (c.size != d.size) o.insert("size", c.size);
    if (c.bold != d.bold) o.insert("bold", c.bold);
    if (c.italic != d.italic) o.insert("italic", c.italic);
    if (c.underline != d.underline) o.insert("underline", c.underline);
    if (c.strikeOut != d.strikeOut) o.insert("strikeout", c.strikeOut);
    if (c.color != d.color) o.insert("color", colourName(c.color));
    if (c.box != d.box) o.insert("box", rectJson(c.box));
    // The width is written even when just the colour differs: an outline without "width" would
    // read back with kDefaultOutlineWidth. The colour can be left out, since the reader keeps the
    // default one.
    if (c.outlineWidth != d.outlineWidth || c.outlineColor != d.outlineColor) {
        QJsonObject outline{{"width", c.outlineWidth}};
        if (c.outlineColor != d.outlineColor) outline.insert("color", colourName(c.outlineColor));
        o.insert("outline", outline);
    }
    if (c.fit != d.fit) o.insert("fit", c.fit);
    if (c.centred != d.centred) o.insert("align", c.centred ? "center" : "left");
    return o;
}

}  // namespace

SceneResult<Scene> readScene(const QByteArray& json) {
    const auto bad = [](const QString& why) { return ComposeError{ComposeErrorKind::BadScene, why}; };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return bad(QStringLiteral("malformed JSON at byte %1: %2").arg(parseError.offset).arg(parseError.errorString()));
    // Valid JSON may still be an array at the top, which has no keys to read.
    if (!doc.isObject()) return bad(QStringLiteral("the scene must be a JSON object"));
    const QJsonObject o = doc.object();
    Reader r;
    Scene scene;
    const QString root = QStringLiteral("scene");
    if (!r.onlyKeys(o, root, {"body", "faces", "top", "bottom", "width", "height", "format", "quality", "output"}))
        return bad(r.error);
    if (o.contains("body")) {
        ScenePicture p;
        if (!r.picture(o.value("body"), "scene.body", p, kBodyZoom, false)) return bad(r.error);
        // picture() accepts "slot" for body and face alike, so the body's is refused here
        // afterwards.
        if (p.slot) return bad(QStringLiteral("scene.body: unknown key \"slot\" (a face names the body's slot it goes into)"));
        scene.body = p;
    }
    if (o.contains("faces")) {
        if (!o.value("faces").isArray()) return bad(QStringLiteral("scene.faces: must be an array"));
        const QJsonArray faces = o.value("faces").toArray();
        // Counts the body, so "body" has to be read before "faces". The check comes before the
        // loop, so a list that is too long is refused before any face's base64 is decoded.
        const qsizetype count = faces.size() + (scene.body ? 1 : 0);
        if (count > kMaxScenePictures)
            return bad(QStringLiteral("scene.faces: %1 pictures; a scene may hold at most %2 (body and faces together)")
                           .arg(count)
                           .arg(kMaxScenePictures));
        for (qsizetype i = 0; i < faces.size(); ++i) {
            ScenePicture p;
            if (!r.picture(faces[i], QStringLiteral("scene.faces[%1]").arg(i), p, kFaceZoom, true)) return bad(r.error);
            scene.faces.push_back(p);
        }
    }
    const std::pair<const char*, std::optional<SceneCaption>*> captions[] = {{"top", &scene.top},
                                                                               {"bottom", &scene.bottom}};
    for (int i = 0; i < 2; ++i) {
        const auto& [key, slot] = captions[i];
        if (!o.contains(QLatin1String(key))) continue;
        // The index picks the default box, 0 for the top line and 1 for the bottom one, so the
        // order of `captions` matters.
        SceneCaption c = defaultSceneCaption(i);
        if (!r.caption(o.value(QLatin1String(key)), root + "." + key, c)) return bad(r.error);
        *slot = c;
    }
    // Start from the default canvas size, which a missing "width" or "height" keeps.
    int w = scene.size.width(), h = scene.size.height();
    if (!r.integer(o, "width", root, 1, kMaxOutputSide, w) || !r.integer(o, "height", root, 1, kMaxOutputSide, h) ||
        !r.integer(o, "quality", root, 1, 100, scene.quality) || !r.text(o, "output", root, scene.output))
        return bad(r.error);
    scene.size = QSize(w, h);
    if (o.contains("format")) {
        QString f;
        if (!r.text(o, "format", root, f)) return bad(r.error);
        const OutputEncoder* encoder = encoderNamed(f);
        if (!encoder) return bad(QStringLiteral("scene.format: must be %1").arg(outputFormatNames()));
        scene.format = encoder->format;
    }
    QString formatError;
    // Checks that a format can be found and does not store it: scene.format stays empty when the
    // JSON had none, so writeScene adds no "format" key, and outputFormatOf works it out again.
    if (!outputFormatFor(scene.format, scene.output, formatError)) return bad(QStringLiteral("scene.output: ") + formatError);
    return scene;
}

// QJsonObject keeps its keys sorted, so the order of the inserts does not show in the result.
QByteArray writeScene(const Scene& scene, bool indented) {
    QJsonObject o;
    if (scene.body) o.insert("body", pictureJson(*scene.body, kBodyZoom));
    if (!scene.faces.empty()) {
        QJsonArray faces;
        for (const ScenePicture& f : scene.faces) faces.append(pictureJson(f, kFaceZoom));
        o.insert("faces", faces);
    }
    if (scene.top) o.insert("top", captionJson(*scene.top, defaultSceneCaption(0)));
    if (scene.bottom) o.insert("bottom", captionJson(*scene.bottom, defaultSceneCaption(1)));
    // Compared with a default Scene, the one readScene starts from, so size and quality are
    // written only where they differ.
    const Scene d;
    if (scene.size.width() != d.size.width()) o.insert("width", scene.size.width());
    if (scene.size.height() != d.size.height()) o.insert("height", scene.size.height());
    if (scene.format) o.insert("format", encoderFor(*scene.format).name);
    if (scene.quality != d.quality) o.insert("quality", scene.quality);
    if (!scene.output.isEmpty()) o.insert("output", scene.output);
    return QJsonDocument(o).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}
