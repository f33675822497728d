/*
 * Keeps the face window's settings as text keys in one section of an ini file. Loading starts from
 * a default-constructed struct and checks each number on its own, so one unusable key does not
 * disturb the others. Saving writes the same key names, and both directions go through styleName,
 * so a stored style is found again by comparing words. Ranges are checked on loading only; saving
 * writes the values as given.
 */
#include "faces/FaceWindowSettings.h"

#include "platform/Ini.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const char* const kSection = "face window";

// These words are the stored form: changing one makes older ini files miss their style on loading.
const char* styleName(FaceStyle s) {
    switch (s) {
        case FaceStyle::Colour: return "colour";
        case FaceStyle::Grey: return "grey";
        case FaceStyle::Levels: return "levels";
        case FaceStyle::Ink: return "ink";
    }
    return "colour";
}

// The key as a number within [low, high], else `fallback`.
double number(const std::filesystem::path& ini, const char* key, double low, double high, double fallback) {
    bool ok = false;
    const double v = QString::fromStdString(ini::readKey(ini, kSection, key)).toDouble(&ok);
    // A value out of range is refused, not clamped: brightness 150 gives the fallback 0, not 100.
    // Missing or non-numeric text leaves `ok` false and ends the same way.
    return ok && std::isfinite(v) && v >= low && v <= high ? v : fallback;
}

// The range is checked before rounding: with a top of 80, "12.6" becomes 13, but "80.2" is refused
// although it would round to 80.
int whole(const std::filesystem::path& ini, const char* key, int low, int high, int fallback) {
    return static_cast<int>(std::lround(number(ini, key, low, high, fallback)));
}

}  // namespace

FaceWindowSettings loadFaceWindowSettings(const std::filesystem::path& ini) {
    FaceWindowSettings s;
    const std::string style = ini::readKey(ini, kSection, "style");
    // An unknown word matches no style and leaves the default in place.
    for (FaceStyle st : {FaceStyle::Colour, FaceStyle::Grey, FaceStyle::Levels, FaceStyle::Ink})
        if (style == styleName(st)) s.look.style = st;
    s.look.levels = whole(ini, "levels", FaceLook::kMinLevels, FaceLook::kMaxLevels, s.look.levels);
    const std::string threshold = ini::readKey(ini, kSection, "threshold");
    if (threshold != "auto" && !threshold.empty()) s.look.threshold = whole(ini, "threshold", 0, 255, 128);
    // The slider starts at a stored threshold; without one it keeps its default place, since that
    // place has no key of its own.
    s.thresholdShown = s.look.threshold.value_or(s.thresholdShown);
    s.look.brightness = whole(ini, "brightness", -100, 100, 0);
    s.look.contrast = whole(ini, "contrast", -100, 100, 0);
    s.look.gamma = number(ini, "gamma", FaceLook::kMinGamma, FaceLook::kMaxGamma, 1.0);
    s.shape.margin = whole(ini, "margin", 0, FaceShape::kMaxMargin, s.shape.margin);
    s.shape.feather = whole(ini, "feather", 0, FaceShape::kMaxFeather, s.shape.feather);
    s.brush = whole(ini, "brush", FaceWindowSettings::kMinBrush, FaceWindowSettings::kMaxBrush, s.brush);
    s.category = QString::fromStdString(ini::readKey(ini, kSection, "category"));
    return s;
}

void saveFaceWindowSettings(const std::filesystem::path& ini, const FaceWindowSettings& s) {
    const auto put = [&ini](const char* key, const std::string& value) { ini::writeKey(ini, kSection, key, value); };
    put("style", styleName(s.look.style));
    put("levels", std::to_string(s.look.levels));
    put("threshold", s.look.threshold ? std::to_string(*s.look.threshold) : "auto");
    put("brightness", std::to_string(s.look.brightness));
    put("contrast", std::to_string(s.look.contrast));
    // Three significant digits: 1.234 is stored as "1.23" and 1.0 as "1". QString writes and
    // parses here with a decimal point whatever the locale, so the text reads back.
    put("gamma", QString::number(s.look.gamma, 'g', 3).toStdString());
    put("margin", std::to_string(s.shape.margin));
    put("feather", std::to_string(s.shape.feather));
    put("brush", std::to_string(s.brush));
    put("category", s.category.toStdString());
}
