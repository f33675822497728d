#pragma once

#include "platform/Result.h"

#include <QString>

// Why a scene makes no picture, by whose fault: the scene itself (its JSON,
// a value, a limit, its output name), a picture it names that cannot be
// had, a file that is no picture, a picture larger than may be sent, or the
// composer (painting, encoding, writing).
enum class ComposeErrorKind { BadScene, MissingPicture, NotAPicture, TooLarge, CannotMake };

// The message names the place in the scene it is about, as the scene's own
// path ("scene.faces[0].photo: ...").
struct ComposeError {
    ComposeErrorKind kind = ComposeErrorKind::CannotMake;
    QString message;
};

template <typename T>
using SceneResult = Result<T, ComposeError>;
