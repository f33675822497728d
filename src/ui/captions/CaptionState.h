#pragma once

#include <string>

// A caption font: face, size in points and style bits (1 bold, 2 italic,
// 4 underline, 8 strikeout).
struct FontValue {
    std::string face;
    int size = 0;
    int style = 0;
    bool isSet() const { return !face.empty(); }
};

// What the caption editing keeps: the font chosen for both captions and the
// presses of the first "清空文字" button (the fifth shows the online count).
struct CaptionState {
    int OnlineLabelPresses = 0;
    FontValue CaptionFont;
};
